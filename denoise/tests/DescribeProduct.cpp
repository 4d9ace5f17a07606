// Prints parameter lists as JSON, for the page's tests to compare their own tables with: the Lite's host
// parameters, with --full the full edition's, or with --settings the full noise reducer's ten settings
// (fxp::list()).
#include <Product.h>
#include <Settings.h>

#include <iostream>

static juce::var describe (const orvel::ParamSpec& spec)
{
    auto* p = new juce::DynamicObject();
    p->setProperty ("id", spec.id);
    p->setProperty ("name", spec.name);
    p->setProperty ("kind", spec.kind == orvel::ParamSpec::number ? "number"
                            : spec.kind == orvel::ParamSpec::choice ? "choice" : "toggle");
    p->setProperty ("min", spec.min);
    p->setProperty ("max", spec.max);
    p->setProperty ("def", spec.def);
    p->setProperty ("unit", spec.unit);
    p->setProperty ("step", 0);   // every number parameter of the family is continuous
    juce::Array<juce::var> choices;
    for (const auto& choice : spec.choices)
        choices.add (choice);
    p->setProperty ("choices", choices);
    return juce::var (p);
}

int main (int argc, char** argv)
{
    const juce::String option (argc > 1 ? argv[1] : "");
    const auto specs = option == "--settings" ? fxp::list()
                     : option == "--full"     ? denoise::describeFullProduct().params
                                              : denoise::describeProduct().params;
    juce::Array<juce::var> params;
    for (const auto& spec : specs)
        params.add (describe (spec));
    std::cout << juce::JSON::toString (juce::var (params)) << std::endl;
    return 0;
}
