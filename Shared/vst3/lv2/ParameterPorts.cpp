// LV2: the plug-in's parameters as input control ports.
//
// The framework's LV2 wrapper offers parameters only as patch properties. Hosts that keep numeric properties
// only as far as they set them themselves (never asking the plug-in, never storing them) show 0 for every one
// of them, and automation of properties is poorly supported. This layer sits between the host and the
// framework's descriptors (renamed by the build to orvel_framework_lv2_descriptor / _lv2ui_descriptor):
//   - the bundle's description gets one control port per parameter, after the framework's own ports, and the
//     parameters leave the patch:writable / patch:readable lists;
//   - on every block, a port whose value differs from the last one handed over reaches the plug-in as the
//     patch:Set the wrapper understands (all ports on the first block: the host's ports hold the values);
//   - the plug-in's own reports of those parameters (patch:Set on its output) are taken out of the output;
//     the editor's changes reach the host as port writes from the UI, which the host keeps and saves.
// The instance handle the host sees is this layer's; the framework's handle goes to the framework's state
// interface and, through instance access, to its editor.
#undef lv2_descriptor
#undef lv2ui_descriptor

#include "OrvelShell.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

extern "C" const LV2_Descriptor* orvel_framework_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* orvel_framework_lv2ui_descriptor (uint32_t index);

namespace orvel::lv2
{

namespace
{

constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";
constexpr size_t inputCapacity = 65536;   // bytes of the sequence the plug-in reads

struct Param
{
    juce::String id, uri;
    float min, max;
};

/** What every instance shares: the parameters in description order and the framework's port count. */
struct Layout
{
    std::vector<Param> params;
    uint32_t firstPort = 0;   // the framework's ports are 0 ... firstPort - 1
    uint32_t eventInput = 0;  // the framework's atom input port

    Layout()
    {
        const auto config = describePlugin();
        for (const auto& spec : config.params)
            params.push_back ({ spec.id, juce::String (JucePlugin_LV2URI) + ":" + juce::URL::addEscapeChars (spec.id, true),
                                spec.min, spec.max });

        // The wrapper enables every bus: audio inputs, audio outputs, then atom in, atom out, latency,
        // free-wheeling and enabled.
        const auto buses = ShellProcessor::busesFor (config);
        uint32_t channels = 0;
        for (const auto& bus : buses.inputLayouts)
            channels += (uint32_t) bus.defaultLayout.size();
        for (const auto& bus : buses.outputLayouts)
            channels += (uint32_t) bus.defaultLayout.size();
        eventInput = channels;
        firstPort = channels + 5;
    }
};

const Layout& layout()
{
    static const Layout shared;
    return shared;
}

struct Urids
{
    explicit Urids (const LV2_URID_Map& map)
    {
        auto m = [&] (const char* uri) { return map.map (map.handle, uri); };
        atomObject = m (LV2_ATOM__Object);
        atomBlank = m (LV2_ATOM__Blank);
        atomFloat = m (LV2_ATOM__Float);
        atomUrid = m (LV2_ATOM__URID);
        atomSequence = m (LV2_ATOM__Sequence);
        patchSet = m (LV2_PATCH__Set);
        patchProperty = m (LV2_PATCH__property);
        patchValue = m (LV2_PATCH__value);
        for (const auto& p : layout().params)
            params.push_back (m (p.uri.toRawUTF8()));
    }

    LV2_URID atomObject, atomBlank, atomFloat, atomUrid, atomSequence, patchSet, patchProperty, patchValue;
    std::vector<LV2_URID> params;
};

/** A value the plug-in itself changed, waiting for the editor's next idle call to reach the host. */
struct Report
{
    std::atomic<float> value { 0.0f };
    std::atomic<bool> pending { false };
};

struct Instance
{
    Instance (LV2_Handle innerIn, const LV2_URID_Map& map)
        : inner (innerIn), urids (map), ports (layout().params.size(), nullptr),
          handedOver (layout().params.size()), reports (layout().params.size()),
          input (inputCapacity / sizeof (uint64_t))
    {
        lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));
    }

    LV2_Handle inner;
    Urids urids;
    std::vector<const float*> ports;
    std::vector<std::atomic<float>> handedOver;   // the value of each port last given to the plug-in
    std::vector<Report> reports;
    std::vector<uint64_t> input;       // 8-byte aligned, as atom sequences must be
    const LV2_Atom_Sequence* hostInput = nullptr;
    LV2_Atom_Sequence* hostOutput = nullptr;
    LV2_Atom_Forge forge;
    bool started = false;
};

const LV2_Descriptor& framework() { return *orvel_framework_lv2_descriptor (0); }

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

int paramIndexOf (const Instance& self, const LV2_Atom* body)
{
    if (body->type != self.urids.atomObject && body->type != self.urids.atomBlank)
        return -1;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (body);
    if (object->body.otype != self.urids.patchSet)
        return -1;
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get (object, self.urids.patchProperty, &property, 0);
    if (property == nullptr || property->type != self.urids.atomUrid)
        return -1;
    const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
    for (size_t i = 0; i < self.urids.params.size(); ++i)
        if (self.urids.params[i] == urid)
            return (int) i;
    return -1;
}

// The plug-in's input: a patch:Set for each port that moved, then the host's own events.
void buildInput (Instance& self)
{
    auto& forge = self.forge;
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (self.input.data()), inputCapacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    const auto& params = layout().params;
    for (size_t i = 0; i < params.size(); ++i)
    {
        if (self.ports[i] == nullptr || ! std::isfinite (*self.ports[i]))
            continue;
        const float value = juce::jlimit (params[i].min, params[i].max, *self.ports[i]);
        if (self.started && value == self.handedOver[i].load (std::memory_order_relaxed))
            continue;
        self.handedOver[i].store (value, std::memory_order_relaxed);

        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, self.urids.patchSet);
        lv2_atom_forge_key (&forge, self.urids.patchProperty);
        lv2_atom_forge_urid (&forge, self.urids.params[i]);
        lv2_atom_forge_key (&forge, self.urids.patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }
    self.started = true;

    if (self.hostInput != nullptr && self.hostInput->atom.type == self.urids.atomSequence)
    {
        LV2_ATOM_SEQUENCE_FOREACH (self.hostInput, event)
        {
            if (lv2_atom_forge_frame_time (&forge, event->time.frames) == 0
                || lv2_atom_forge_write (&forge, &event->body, (uint32_t) sizeof (LV2_Atom) + event->body.size) == 0)
                break;
        }
    }
    lv2_atom_forge_pop (&forge, &sequence);
}

// Takes the plug-in's reports of ported parameters out of its output, keeping them for the editor side.
void takeReports (Instance& self)
{
    auto* seq = self.hostOutput;
    if (seq == nullptr || seq->atom.type != self.urids.atomSequence)
        return;

    auto* body = reinterpret_cast<uint8_t*> (LV2_ATOM_CONTENTS (LV2_Atom_Sequence, seq));
    const uint32_t end = seq->atom.size - (uint32_t) sizeof (LV2_Atom_Sequence_Body);
    uint32_t read = 0, write = 0;
    while (read + sizeof (LV2_Atom_Event) <= end)
    {
        auto* event = reinterpret_cast<LV2_Atom_Event*> (body + read);
        const uint32_t size = lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + event->body.size);
        const int index = paramIndexOf (self, &event->body);
        if (index >= 0)
        {
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (reinterpret_cast<const LV2_Atom_Object*> (&event->body),
                                 self.urids.patchValue, &value, 0);
            if (value != nullptr && value->type == self.urids.atomFloat)
            {
                auto& report = self.reports[(size_t) index];
                report.value.store (reinterpret_cast<const LV2_Atom_Float*> (value)->body);
                report.pending.store (true);
            }
        }
        else
        {
            if (write != read)
                std::memmove (body + write, body + read, size);
            write += size;
        }
        read += size;
    }
    seq->atom.size = (uint32_t) sizeof (LV2_Atom_Sequence_Body) + write;
}

Instance* asInstance (LV2_Handle handle) { return static_cast<Instance*> (handle); }

LV2_State_Status store (LV2_Handle handle, LV2_State_Store_Function fn, LV2_State_Handle state, uint32_t flags,
                        const LV2_Feature* const* features)
{
    const auto* inner = static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
    return inner->save (asInstance (handle)->inner, fn, state, flags, features);
}

LV2_State_Status retrieve (LV2_Handle handle, LV2_State_Retrieve_Function fn, LV2_State_Handle state,
                           uint32_t flags, const LV2_Feature* const* features)
{
    const auto* inner = static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
    return inner->restore (asInstance (handle)->inner, fn, state, flags, features);
}

// A parameter port's symbol is its parameter's id, unless the framework's own ports have that symbol (a
// symbol names one port of the plug-in; hosts keep port values in sessions by it).
juce::String portSymbol (const ParamSpec& spec)
{
    static const juce::StringArray frameworkSymbols { "in", "out", "latency", "freeWheeling", "enabled" };
    const bool taken = frameworkSymbols.contains (spec.id) || spec.id.startsWith ("audio_in_") || spec.id.startsWith ("audio_out_");
    return taken ? spec.id + "_param" : spec.id;
}

juce::String portTurtle (const ParamSpec& spec, uint32_t index)
{
    auto number = [] (float v) { return juce::String (v); };
    juce::String t;
    t << "\t[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << (int) index << " ;\n"
      << "\t\tlv2:symbol \"" << portSymbol (spec) << "\" ;\n"
      << "\t\tlv2:name \"" << spec.name.replace ("\"", "\\\"") << "\" ;\n"
      << "\t\tlv2:default " << number (spec.kind == ParamSpec::choice ? std::trunc (spec.def) : spec.def) << " ;\n";

    if (spec.kind == ParamSpec::toggle)
    {
        t << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n\t\tlv2:portProperty lv2:toggled ;\n";
    }
    else if (spec.kind == ParamSpec::choice)
    {
        t << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum " << juce::jmax (0, spec.choices.size() - 1) << " ;\n"
          << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
        for (int i = 0; i < spec.choices.size(); ++i)
            t << "\t\tlv2:scalePoint [ rdfs:label \"" << spec.choices[i].replace ("\"", "\\\"")
              << "\" ; rdf:value " << i << " ] ;\n";
    }
    else
    {
        t << "\t\tlv2:minimum " << number (spec.min) << " ;\n\t\tlv2:maximum " << number (spec.max) << " ;\n";
        if (spec.mapping() == ParamSpec::logarithmic)
            t << "\t\tlv2:portProperty pprop:logarithmic ;\n";
        static const std::map<juce::String, juce::String> units { { "db", "units:db" }, { "hz", "units:hz" },
            { "khz", "units:khz" }, { "ms", "units:ms" }, { "s", "units:s" }, { "%", "units:pc" } };
        if (const auto u = units.find (spec.unit.trim().toLowerCase()); u != units.end())
            t << "\t\tunits:unit " << u->second << " ;\n";
    }
    return t << "\t]";
}

// The framework writes the bundle's description; its parameters then move from the property lists to ports,
// and the maker's web site and mail address, which the product does not give, are left out rather than
// written as empty addresses (which a reader takes as the bundle's own folder).
void rewriteDescription (const juce::File& dspTtl)
{
    juce::StringArray kept;
    bool inPropertyList = false;
    for (const auto& line : juce::StringArray::fromLines (dspTtl.loadFileAsString()))
    {
        if (line == "\tpatch:writable" || line == "\tpatch:readable")
            inPropertyList = true;
        else if (line.trim() == "foaf:homepage <> ;" || line.trim() == "foaf:mbox <> ;")
            continue;
        else if (! inPropertyList)
            kept.add (line);
        else if (line.trimEnd().endsWith (";"))
            inPropertyList = false;
    }

    const auto config = describePlugin();
    juce::StringArray ports;
    for (size_t i = 0; i < config.params.size(); ++i)
        ports.add (portTurtle (config.params[i], layout().firstPort + (uint32_t) i));

    juce::String text = kept.joinIntoString ("\n").trimEnd();
    text << "\n\n<" JucePlugin_LV2URI ">\n\tlv2:port\n" << ports.joinIntoString (" ,\n") << " .\n";
    dspTtl.replaceWithText (text, false, false, "\n");
}

// The framework lists one preset per program. The processor has one unnamed program that selects nothing, so
// the preset would be an unnamed entry that does nothing: the manifest goes without it.
void rewriteManifest (const juce::File& manifestTtl)
{
    const auto lines = juce::StringArray::fromLines (manifestTtl.loadFileAsString());
    juce::StringArray kept;
    bool inPreset = false;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (! inPreset && line.startsWith ("<") && lines[i + 1].trim() == "a pset:Preset ;")
            inPreset = true;
        if (! inPreset)
            kept.add (line);
        else if (line.trimEnd().endsWith (" ."))
        {
            inPreset = false;
            if (lines[i + 1].isEmpty())
                ++i;
        }
    }
    manifestTtl.replaceWithText (kept.joinIntoString ("\n").trimEnd() + "\n", false, false, "\n");
}

struct Recall
{
    int (*doRecall) (const char*);
};

const Recall* frameworkRecall() { return static_cast<const Recall*> (framework().extension_data (turtleRecallUri)); }

int recall (const char* libraryPath)
{
    const int result = frameworkRecall()->doRecall (libraryPath);
    if (result == 0)
    {
        const juce::String path { juce::CharPointer_UTF8 (libraryPath) };
        const auto library = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                               : juce::File::getCurrentWorkingDirectory().getChildFile (path);
        rewriteDescription (library.getSiblingFile ("dsp.ttl"));
        rewriteManifest (library.getSiblingFile ("manifest.ttl"));
    }
    return result;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { store, retrieve };
    static const Recall ownRecall { recall };
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp (uri, turtleRecallUri) == 0)
        return &ownRecall;
    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    if (map == nullptr)
        return nullptr;
    auto* inner = framework().instantiate (&framework(), rate, bundle, features);
    return inner != nullptr ? new Instance (inner, *map) : nullptr;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& self = *asInstance (handle);
    const auto& shared = layout();
    if (port >= shared.firstPort && port < shared.firstPort + shared.params.size())
        self.ports[port - shared.firstPort] = static_cast<const float*> (data);
    else if (port == shared.eventInput)
    {
        self.hostInput = static_cast<const LV2_Atom_Sequence*> (data);
        framework().connect_port (self.inner, port, self.input.data());
    }
    else
    {
        if (port == shared.eventInput + 1)
            self.hostOutput = static_cast<LV2_Atom_Sequence*> (data);
        framework().connect_port (self.inner, port, data);
    }
}

void run (LV2_Handle handle, uint32_t samples)
{
    auto& self = *asInstance (handle);
    buildInput (self);
    framework().run (self.inner, samples);
    takeReports (self);
}

void activate (LV2_Handle handle) { framework().activate (asInstance (handle)->inner); }
void deactivate (LV2_Handle handle) { framework().deactivate (asInstance (handle)->inner); }

void cleanup (LV2_Handle handle)
{
    framework().cleanup (asInstance (handle)->inner);
    delete asInstance (handle);
}

//==============================================================================
// Editor side: the framework's editor reaches the processor through instance access; the host gets the
// editor's (and any other in-plug-in) changes of ported parameters as port writes, on the editor's idle calls
// and when the editor closes.

struct EditorLink
{
    Instance* instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    ShellProcessor* processor;   // behind the editor; null if it could not be found
};

// The framework's UI is the component whose window the host was given, with the processor's editor inside.
ShellProcessor* processorBehind (LV2UI_Widget widget)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getNativeHandle() == widget)
            for (auto* child : peer->getComponent().getChildren())
                if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (child))
                    return dynamic_cast<ShellProcessor*> (editor->getAudioProcessor());
    return nullptr;
}

std::mutex editorsLock;
std::map<LV2UI_Handle, EditorLink>& editors()
{
    static std::map<LV2UI_Handle, EditorLink> links;
    return links;
}

const LV2UI_Descriptor& frameworkUi() { return *orvel_framework_lv2ui_descriptor (0); }

LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    auto* instance = static_cast<Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
    if (instance == nullptr)
        return nullptr;

    std::vector<LV2_Feature> copies;
    std::vector<const LV2_Feature*> list;
    for (auto f = features; *f != nullptr; ++f)
        copies.push_back (std::strcmp ((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 ? LV2_Feature { (*f)->URI, instance->inner } : **f);
    for (auto& f : copies)
        list.push_back (&f);
    list.push_back (nullptr);

    auto* ui = frameworkUi().instantiate (&frameworkUi(), pluginUri, bundle, write, controller, widget, list.data());
    if (ui != nullptr)
    {
        const std::lock_guard<std::mutex> lock (editorsLock);
        editors()[ui] = { instance, write, controller, widget != nullptr ? processorBehind (*widget) : nullptr };
    }
    return ui;
}

void writePort (const EditorLink& link, size_t index, float value)
{
    link.write (link.controller, layout().firstPort + (uint32_t) index, sizeof (float), 0, &value);
}

void sendReports (const EditorLink& link)
{
    auto& reports = link.instance->reports;
    for (size_t i = 0; i < reports.size(); ++i)
        if (reports[i].pending.exchange (false))
            writePort (link, i, reports[i].value.load());
}

void sendReports (LV2UI_Handle ui)
{
    const std::lock_guard<std::mutex> lock (editorsLock);
    if (const auto link = editors().find (ui); link != editors().end())
        sendReports (link->second);
}

// An edit the plug-in has not reported yet (it reports on its next block) or whose report waits for an idle
// call that will not come: the host's port would keep the old value, save it beside the new state, and
// send it back on the next load.
void sendEditsNotYetInThePorts (const EditorLink& link)
{
    sendReports (link);
    if (link.processor == nullptr)
        return;
    const auto& params = layout().params;
    for (size_t i = 0; i < params.size(); ++i)
    {
        if (auto* cell = link.processor->apvts.getRawParameterValue (params[i].id))
        {
            const float value = cell->load();
            if (value != link.instance->handedOver[i].load (std::memory_order_relaxed))
                writePort (link, i, value);
        }
    }
}

void cleanupUi (LV2UI_Handle ui)
{
    {
        const std::lock_guard<std::mutex> lock (editorsLock);
        if (const auto link = editors().find (ui); link != editors().end())
        {
            sendEditsNotYetInThePorts (link->second);
            editors().erase (link);
        }
    }
    frameworkUi().cleanup (ui);
}

int idleUi (LV2UI_Handle ui)
{
    const auto* inner = static_cast<const LV2UI_Idle_Interface*> (frameworkUi().extension_data (LV2_UI__idleInterface));
    const int result = inner != nullptr ? inner->idle (ui) : 0;
    sendReports (ui);
    return result;
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { idleUi };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    return frameworkUi().extension_data (uri);
}

} // namespace

} // namespace orvel::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace orvel::lv2;
    static const LV2_Descriptor descriptor { JucePlugin_LV2URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return index == 0 ? &descriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace orvel::lv2;
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor = []
    {
        auto d = frameworkUi();
        d.instantiate = instantiateUi;
        d.cleanup = cleanupUi;
        d.extension_data = uiExtensionData;
        return d;
    }();
    return &descriptor;
}
