// Prints the product's host parameters as JSON, for the page's tests to compare its own table with.
#include <Product.h>

#include <iostream>

int main()
{
    juce::Array<juce::var> params;
    for (const auto& spec : denoise::describeProduct().params)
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
        params.add (juce::var (p));
    }
    std::cout << juce::JSON::toString (juce::var (params)) << std::endl;
    return 0;
}
