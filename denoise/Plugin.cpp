#include "Product.h"

#include <OrvelShell.h>
#include <OrvelWeb.h>

namespace orvel
{

Config describePlugin()
{
    auto config = denoise::describeProduct();
    config.resourceNames = OrvelWeb::namedResourceList;
    config.resourceCount = OrvelWeb::namedResourceListSize;
    config.getResource = OrvelWeb::getNamedResource;
    config.getResourceFilename = OrvelWeb::getNamedResourceOriginalFilename;
    return config;
}

} // namespace orvel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvel::ShellProcessor();
}
