// Who did what the watch saw: each stack's frames inside one module, named by the binutils symboliser.
#include "ThreadWatch.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <set>
#include <unistd.h>

namespace orvel::watch
{

namespace
{

// The loader keeps one link_map for each loaded object, so two addresses lie in the same module
// exactly when the pointers returned here are equal; judge and blame compare them that way. Null
// means that the address lies in no loaded object.
const link_map* moduleOf (const void* address)
{
    Dl_info info {};
    link_map* map = nullptr;
    if (dladdr1 (address, &info, reinterpret_cast<void**> (&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return map;
}

std::string pathOf (const link_map& module)
{
    // The loader leaves the main program's own name empty, so a test program with the code under
    // test linked in is found through /proc/self/exe instead.
    if (module.l_name != nullptr && module.l_name[0] != 0)
        return module.l_name;
    char path[4096];
    // readlink adds no terminating null, so the string is built from the returned length; a
    // failure gives -1 and so an empty path.
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? std::string (path, (size_t) length) : std::string();
}

// Makes one shell word of the text, since popen hands the command to a shell. A quote inside
// closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted (const std::string& text)
{
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return q + "'";
}

/** The function around each return address (its call instruction), demangled; "??" where unknown. Where debug
    information shows the call inlined, the function it was inlined into: the one on the stack. */
std::map<const void*, std::string> functionNames (const link_map& module, const std::set<const void*>& addresses)
{
    std::string command = "addr2line -f -C -i -p -e " + quoted (pathOf (module));
    for (const auto* a : addresses)
    {
        char offset[32];
        // Taking off l_addr, the load offset, gives the address as the file on disk has it. A
        // return address points after the call, perhaps already at another line or function, so
        // one byte less lands inside the call: 0x555555556234 in a module loaded at 0x555555554000
        // becomes 0x2233.
        std::snprintf (offset, sizeof (offset), " 0x%lx", (unsigned long) ((const char*) a - (const char*) module.l_addr - 1));
        command += offset;
    }
    std::map<const void*, std::string> names;
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    std::string output;
    char chunk[4096];
    for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), pipe)) > 0;)
        output.append (chunk, n);
    pclose (pipe);

    // One line for each address ("function at file:line"), then one for each function it was inlined into.
    const std::string inlined = " (inlined by) ";
    // The symboliser answers in the order of its arguments, and those were written by walking this
    // same set, so the nth line that is no continuation belongs to the nth address.
    auto next = addresses.begin();
    const void* current = nullptr;
    for (size_t at = 0; at < output.size();)
    {
        // A last line without a newline ends at the end of the output, and the step past it then
        // ends the loop.
        const auto end = std::min (output.find ('\n', at), output.size());
        auto line = output.substr (at, end - at);
        at = end + 1;
        const bool continues = line.rfind (inlined, 0) == 0;
        if (continues)
            line.erase (0, inlined.size());
        else if (next != addresses.end())
            current = *next++;
        // Each continuation overwrites the name before it, so the outermost function stays: "clamp
        // at a.h:3" followed by " (inlined by) mix at b.cpp:9" leaves "mix".
        if (current != nullptr)
            names[current] = line.substr (0, line.find (" at "));
    }
    return names;
}

bool startsWith (const std::string& text, const char* prefix) { return text.rfind (prefix, 0) == 0; }

// The watch's own frames and a sanitizer's allocator (and its stand-in for backtrace), met when a sanitizer's
// hook reports a deed.
bool isMachinery (const std::string& name)
{
    for (const char* prefix : { "orvel::watch::", "__asan", "__sanitizer", "__interceptor", "__lsan", "__ubsan",
                                "operator new", "operator delete" })
        if (startsWith (name, prefix))
            return true;
    // These must match whole, as a prefix test for "free" would also drop a function called
    // freeVoice.
    static const std::set<std::string> exact { "malloc", "calloc", "realloc", "free", "posix_memalign", "aligned_alloc",
                                               "memalign", "valloc", "pvalloc", "backtrace" };
    return exact.count (name) > 0;
}

// These names start with "juce::" too, so judge has to ask this before isLibrary, or no stack
// would be put down to the wrapper.
bool isWrapperEntry (const std::string& name)
{
    return startsWith (name, "juce::JuceVST3Component::") || startsWith (name, "juce::JuceVST3EditController::")
           || startsWith (name, "juce::lv2_client::");
}

bool isLibrary (const std::string& name)
{
    for (const char* prefix : { "juce::", "Steinberg::", "std::", "__gnu_cxx::", "__gthread" })
        if (startsWith (name, prefix))
            return true;
    return false;
}

// The qualified name alone: without "(anonymous namespace)::", the parameters, and the return type that a
// function template's name starts with ("void std::vector<int>::_M_realloc_insert<int const&>").
std::string shortName (std::string name)
{
    // This has to go before the cut at the first parenthesis, which would otherwise end the name
    // right there: "orvel::(anonymous namespace)::mix(float*)" becomes "orvel::mix".
    const std::string anonymous = "(anonymous namespace)::";
    for (auto at = name.find (anonymous); at != std::string::npos; at = name.find (anonymous))
        name.erase (at, anonymous.size());
    name = name.substr (0, name.find ('('));
    // Only a space before the first "::" ends a return type. A name without a scope is left as it
    // is, so "operator new" keeps both words for isMachinery.
    if (const auto scope = name.find ("::"); scope != std::string::npos)
        if (const auto space = name.rfind (' ', scope); space != std::string::npos)
            name.erase (0, space + 1);
    return name;
}

struct Verdict
{
    Party party;
    std::string function;
};

// Walks from the watched call outwards and stops at the first frame that decides. For a
// std::vector growing inside a juce:: function called by orvel::Synth, the first two are passed
// over as library code and orvel::Synth gets the deed.
Verdict judge (const Stack& stack, const link_map* module, const std::map<const void*, std::string>& names)
{
    std::string first;
    for (const auto* frame : stack.frames)
    {
        if (moduleOf (frame) != module)
            continue;
        const auto name = shortName (names.at (frame));
        if (isMachinery (name))
            continue;
        // Kept for a stack that holds library frames alone, where no later frame decides.
        if (first.empty())
            first = name;
        if (isWrapperEntry (name))
            return { Party::wrapper, name };
        if (! isLibrary (name))
            return { Party::ownCode, name };
    }
    if (first.empty())
        return { Party::host, {} };
    return { Party::ownCode, first };   // the framework's code with no caller known: counted as ours
}

void add (std::vector<std::string>& list, const std::string& name)
{
    for (const auto& n : list)
        if (n == name)
            return;
    list.push_back (name);
}

} // namespace

Blame blame (const Seen& seen, const void* anyAddressInModule)
{
    const auto* module = moduleOf (anyAddressInModule);
    std::set<const void*> inModule;
    for (const auto& stack : seen.stacks)
        for (const auto* frame : stack.frames)
            if (module != nullptr && moduleOf (frame) == module)
                inModule.insert (frame);
    auto names = module != nullptr ? functionNames (*module, inModule) : std::map<const void*, std::string>();
    for (const auto* frame : inModule)
        names.emplace (frame, "??");

    Blame b;
    Counts kept {};
    for (const auto& stack : seen.stacks)
    {
        const auto verdict = judge (stack, module, names);
        for (size_t k = 0; k < (size_t) deedKinds; ++k)
        {
            b.counts[(size_t) verdict.party][k] += stack.counts[k];
            kept[k] += stack.counts[k];
        }
        if (verdict.party != Party::host)
            add (b.functions[(size_t) verdict.party], verdict.function);
    }
    // The totals also hold deeds whose stacks found no room in the table. With 10 waits in all and
    // 7 in kept stacks, the other 3 go to own code, so an overflow cannot hide them.
    for (size_t k = 0; k < (size_t) deedKinds; ++k)
    {
        if (seen.totals[k] > kept[k])
        {
            b.counts[(size_t) Party::ownCode][k] += seen.totals[k] - kept[k];
            add (b.functions[(size_t) Party::ownCode], "(stacks beyond those kept)");
        }
    }
    return b;
}

int Blame::allOf (Party party) const
{
    int sum = 0;
    for (const int n : counts[(size_t) party])
        sum += n;
    return sum;
}

// Lists each kind, zeros included, then the deciding functions if there are any: counts of 2, 1, 0
// and 0 with function f give "2 allocations, 1 wait, 0 sleeps, 0 outputs (f)".
std::string Blame::describe (Party party) const
{
    std::string text;
    for (int k = 0; k < deedKinds; ++k)
    {
        const int n = of (party, (Deed) k);
        text += (k > 0 ? ", " : "") + std::to_string (n) + " " + nameOf ((Deed) k) + (n == 1 ? "" : "s");
    }
    const auto& names = functions[(size_t) party];
    if (! names.empty())
    {
        text += " (";
        for (size_t i = 0; i < names.size(); ++i)
            text += (i > 0 ? ", " : "") + names[i];
        text += ")";
    }
    return text;
}

} // namespace orvel::watch
