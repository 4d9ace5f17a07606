/*
 * Builds the processor from a plug-in description and handles what surrounds the audio blocks:
 * buses, parameter cells, preparation and latency reports. The constructor fixes the order of the
 * parameter cells, and the same index then addresses the description, raw, values and the engine's
 * block. prepareToPlay sizes the buffers and sets the flag that lets the timer start calling the
 * engine. From then on the timer gives the engine idle time and passes latency changes to the
 * host.
 */
#include "ShellProcessor.h"
#include "../editor/ShellEditor.h"


namespace orvel
{

namespace
{

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// A missing bus yields an empty set of size 0, the same as a disabled one, so callers need one
// test for both.
juce::AudioChannelSet busOrEmpty (const juce::Array<juce::AudioChannelSet>& buses, int index)
{
    return index < buses.size() ? buses.getReference (index) : juce::AudioChannelSet();
}

} // namespace

juce::AudioProcessor::BusesProperties ShellProcessor::busesFor (const Config& config)
{
    using Set = juce::AudioChannelSet;
    BusesProperties buses;

    if (config.midiEffect)
        return buses;

    if (config.instrument)
        return buses.withOutput ("Output", Set::stereo(), true);

    buses = buses.withInput ("Input", Set::stereo(), true)
                 .withOutput ("Output", Set::stereo(), true);
    // Off by default; the host has to enable it, and copySidechain checks for that in each block.
    if (config.sidechain)
        buses = buses.withInput ("Sidechain", Set::stereo(), false);
    return buses;
}

// The base class needs its buses before the config member exists, hence the second call to
// describe(). config is declared ahead of apvts, so layout() reads a finished description.
ShellProcessor::ShellProcessor (std::function<Config()> describe)
    : juce::AudioProcessor (busesFor (describe())),
      config (describe()),
      apvts (*this, nullptr, "ORVELPLUGIN", layout (config))
{
    // An id without a parameter adds a null pointer, which keeps the later indices aligned;
    // readers turn null into 0.
    for (const auto& spec : config.params)
        raw.push_back (apvts.getRawParameterValue (spec.id));
    putParamChildrenInDescriptionOrder();
    // Sized once here so that loadValues() can run on the audio thread without allocating.
    values.assign (config.params.size(), 0.0f);

    bypassParam = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (config.bypassId));
    for (size_t i = 0; i < config.params.size(); ++i)
    {
        if (config.params[i].id == config.bypassId)
        {
            bypassIndex = (int) i;
            break;
        }
    }

    engine = config.makeEngine();
    startTimer (idleIntervalMs);
}

// The tree makes its children in identifier order; saved states list them as the description does.
void ShellProcessor::putParamChildrenInDescriptionOrder()
{
    int position = 0;
    for (const auto& spec : config.params)
    {
        // position advances when a child is found, so a missing one leaves no gap. Children a, b,
        // c described as c, a, b become c, a, b after the first move, and the other two moves
        // change nothing.
        const auto child = apvts.state.getChildWithProperty ("id", spec.id);
        if (child.isValid())
            apvts.state.moveChild (apvts.state.indexOf (child), position++, nullptr);
    }
}

ShellProcessor::~ShellProcessor()
{
    // The callback uses engine, which is destroyed before the Timer base class, so the timer has
    // to stop here.
    stopTimer();
}

const juce::String ShellProcessor::getName() const
{
    return JucePlugin_Name;
}

std::vector<float> ShellProcessor::readParams() const
{
    std::vector<float> block (raw.size(), 0.0f);
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] != nullptr)
            block[i] = raw[i]->load();
    return block;
}

void ShellProcessor::loadValues()
{
    for (size_t i = 0; i < raw.size(); ++i)
        values[i] = raw[i] != nullptr ? raw[i]->load() : 0.0f;
}

void ShellProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // latencyHint() reads values, so they must be current before it is called.
    loadValues();
    engine->prepare (sampleRate, maximumExpectedSamplesPerBlock, config.midiEffect ? 0 : getTotalNumOutputChannels());
    setLatencySamples (engine->latencyHint (values.data()));

    if (side.getNumChannels() != 2 || side.getNumSamples() != maximumExpectedSamplesPerBlock)
        side.setSize (2, maximumExpectedSamplesPerBlock);

    // Hands the dry line its starting state, so a session opened with Bypass on begins on the dry
    // signal instead of gliding to it.
    const bool bypassOn = bypassIndex >= 0 && raw[(size_t) bypassIndex] != nullptr && raw[(size_t) bypassIndex]->load() > 0.5f;
    dryLine.prepare (sampleRate, maximumExpectedSamplesPerBlock, engine->latencySamples(), bypassOn);

    // Set last, because timerCallback takes it as leave to call the engine.
    prepared = true;
}

double ShellProcessor::getTailLengthSeconds() const
{
    const auto block = readParams();
    return engine->tailSeconds (block.data());
}

bool ShellProcessor::acceptsMidi() const
{
    return config.midiEffect || config.instrument || config.wantsMidi;
}

bool ShellProcessor::producesMidi() const { return config.midiEffect; }
bool ShellProcessor::isMidiEffect() const { return config.midiEffect; }

// The LV2 wrapper copies the host's "enabled" port into the bypass parameter on every block, which would
// undo every change the face or the host makes to Bypass. There the host's switch arrives through
// processBlockBypassed instead, and the parameter stays the user's.
juce::AudioProcessorParameter* ShellProcessor::getBypassParameter() const
{
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParam;
}

juce::AudioProcessorEditor* ShellProcessor::createEditor()
{
    return new ShellEditor (*this);
}

bool ShellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = busOrEmpty (layouts.inputBuses, 0);
    const auto mainOut = busOrEmpty (layouts.outputBuses, 0);

    if (config.midiEffect)
        return mainIn.size() == 0 && mainOut.size() == 0;

    if (! isMonoOrStereo (mainOut))
        return false;

    if (config.instrument)
        return mainIn.size() == 0;

    // Mono to stereo is allowed because process() copies the single input to the second channel;
    // stereo to mono is refused.
    const bool pairAccepted = mainIn == mainOut
                              || (mainIn == juce::AudioChannelSet::mono() && mainOut == juce::AudioChannelSet::stereo());
    if (! pairAccepted)
        return false;

    const auto second = busOrEmpty (layouts.inputBuses, 1);
    // The sidechain may be absent, disabled, mono or stereo, whatever the main pair is.
    return second.size() == 0 || isMonoOrStereo (second);
}

void ShellProcessor::timerCallback()
{
    if (! prepared)
        return;

    const auto block = readParams();
    engine->idle (block.data());

    // The engine's latency can differ from the hint given in prepareToPlay, or change later.
    // process() does not report it, so the host learns of it here.
    const int latency = engine->latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

} // namespace orvel
