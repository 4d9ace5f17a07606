// Reads and writes plug-in state blobs in the settings file's text form, for the application tests.
//   orvel_statetool decode TEXT    prints the state's XML
//   orvel_statetool encode XML     prints the text form of a blob holding XML
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{

struct Blob : juce::AudioProcessor   // only for the framework's static blob helpers
{
    using juce::AudioProcessor::copyXmlToBinary;
    using juce::AudioProcessor::getXmlFromBinary;
};

int decode (const juce::String& text)
{
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (text))
        return 1;
    const auto xml = Blob::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return 1;
    std::cout << xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString() << "\n";
    return 0;
}

int encode (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    if (xml == nullptr)
        return 1;
    juce::MemoryBlock blob;
    Blob::copyXmlToBinary (*xml, blob);
    std::cout << blob.toBase64Encoding().toStdString() << "\n";
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: orvel_statetool decode|encode TEXT\n";
        return 2;
    }
    const juce::String mode (argv[1]), text (juce::CharPointer_UTF8 (argv[2]));
    return mode == "decode" ? decode (text) : mode == "encode" ? encode (text) : 2;
}
