#pragma once

namespace denoise
{

class Win;

/** Minimum-statistics noise floor: updates the window state's adaptive floor `nAd` from the power of
    one heard window (`psd`). Power per bin is smoothed over about 0.12 s, the lowest smoothed value of
    the last 1.5 s (six sub-windows) is raised by a bias that grows with the time watched, and no bin may
    stand more than 3 dB above the geometric mean of its neighbourhood (a steady tone is not noise).
    Until the warm-up ends the floor keeps its value (0 after a clear). */
void updateAdaptiveFloor (Win& w);

} // namespace denoise
