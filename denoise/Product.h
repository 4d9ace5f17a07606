#pragma once

#include <engine/Lite.h>
#include <engine/OrvelConfig.h>

namespace denoise
{

/** The product as its sound is made: three host parameters (Reduction, Sensitivity, Bypass) over the
    full noise reducer, the editor's size and the engine factory. The plug-in adds the page's files;
    offline programs use this alone. A fresh value on every call. */
orvel::Config describeProduct();

} // namespace denoise
