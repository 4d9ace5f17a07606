// The plug-in's entry points, shared by the products: each plug-in compiles this file with its own
// description (ORVEL_PRODUCT, a function in denoise/Product.h) and its own page table (ORVEL_PAGE_TABLE,
// the namespace of its embedded files, header <ORVEL_PAGE_TABLE>.h); see denoise/CMakeLists.txt.
#include "Product.h"

#include <OrvelShell.h>

#define ORVEL_HEADER_OF(table) <table.h>
#define ORVEL_HEADER(table) ORVEL_HEADER_OF (table)
#include ORVEL_HEADER (ORVEL_PAGE_TABLE)

namespace orvel
{

Config describePlugin()
{
    auto config = ORVEL_PRODUCT();
    config.resourceNames = ORVEL_PAGE_TABLE::namedResourceList;
    config.resourceCount = ORVEL_PAGE_TABLE::namedResourceListSize;
    config.getResource = ORVEL_PAGE_TABLE::getNamedResource;
    config.getResourceFilename = ORVEL_PAGE_TABLE::getNamedResourceOriginalFilename;
    return config;
}

} // namespace orvel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvel::ShellProcessor();
}
