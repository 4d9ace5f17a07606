#pragma once

#include <engine/Lite.h>
#include <engine/OrvelConfig.h>

namespace denoise
{

/** The product as its sound is made: three host parameters (Reduction, Sensitivity, Bypass) over the
    full noise reducer, the editor's size and the engine factory. The plug-in adds the page's files;
    offline programs use this alone. A fresh value on every call. */
orvel::Config describeProduct();

/** The full edition as its sound is made: the noise reducer's ten settings as host parameters, in the
    order of its parameter block, over the noise reducer itself (no Lite recipe between them); learning
    and listening stay switches of the face. A fresh value on every call. */
orvel::Config describeFullProduct();

} // namespace denoise
