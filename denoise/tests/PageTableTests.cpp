// The embedded page table and the resource provider that serves it, on the product's real description.
#include <editor/ResourceProvider.h>
#include <OrvelShell.h>
#include <OrvelFullWeb.h>
#include <OrvelWeb.h>

#include <gtest/gtest.h>

using namespace orvel;

namespace
{

juce::File sourceRoot() { return juce::File (ORVEL_SOURCE_DIR); }

// A product's page: the folder of its served list and joins, and the folders its other files come from, first
// first (as the build is told in denoise/web/CMakeLists.txt).
struct Page
{
    const char* folder;
    std::vector<const char*> searched;
};
const Page litePage { "denoise/web", { "denoise/web", "Shared/web" } };
// The order decides which copy counts: a file in denoise/web/full hides one of the same name in
// denoise/web, which in turn hides one in Shared/web.
const Page fullPage { "denoise/web/full", { "denoise/web/full", "denoise/web", "Shared/web" } };

// The served file names in table order, from the same list the build reads.
juce::StringArray servedFiles (const Page& page = litePage)
{
    juce::StringArray lines, names;
    lines.addLines (sourceRoot().getChildFile (page.folder).getChildFile ("served-files.txt").loadFileAsString());
    // Blank lines are skipped, and so are lines with # in the first column; the # test looks at
    // the untrimmed line. Order is kept, since the table is compared index by index.
    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && ! line.startsWith ("#"))
            names.add (line.trim());
    return names;
}

// The bytes a served name is made from: fonts through fonts.json into node_modules, scripts written as
// modules joined from their parts in order (joins.json), the rest from the first of the page's folders that
// holds it.
juce::MemoryBlock pageBytes (const juce::String& served, const Page& page = litePage)
{
    juce::MemoryBlock bytes;
    // Both pages share this font map, while the joins come from the page's own folder.
    const auto fonts = juce::JSON::parse (sourceRoot().getChildFile ("denoise/web/fonts.json"));
    const auto joins = juce::JSON::parse (sourceRoot().getChildFile (page.folder).getChildFile ("joins.json"));
    juce::Array<juce::File> files;
    // A font entry wins over a join, and a join over the folder search. Font paths are relative to
    // node_modules, join parts to the source root.
    if (fonts.hasProperty (served))
        files.add (sourceRoot().getChildFile ("node_modules").getChildFile (fonts[juce::Identifier (served)].toString()));
    else if (const auto* parts = joins[juce::Identifier (served)].getArray())
        for (const auto& part : *parts)
            files.add (sourceRoot().getChildFile (part.toString()));
    else
        for (const auto* folder : page.searched)
            if (const auto file = sourceRoot().getChildFile (folder).getChildFile (served); file.existsAsFile())
            {
                files.add (file);
                // The first folder that holds the file wins. A name found in none leaves the list
                // empty and so gives empty bytes, which the caller has to check for.
                break;
            }
    for (const auto& file : files)
    {
        juce::MemoryBlock part;
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE (file.loadFileAsData (part)) << file.getFullPathName();
        // Parts follow one another with nothing added between them, so an embedded joined script
        // must be their plain concatenation, byte for byte.
        bytes.append (part.getData(), part.getSize());
    }
    return bytes;
}

juce::String resourceNameOf (juce::String served)
{
    // Dashes vanish and dots become underscores: "orvel-host.js" gives "orvelhost_js", and
    // "Italiana-n400.woff2" gives "Italianan400_woff2".
    return served.removeCharacters ("-").replaceCharacter ('.', '_');
}

juce::String text (const WebBrowserComponent::Resource& r)
{
    // The length is passed along because the served data is counted bytes, not a terminated
    // string.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (r.data.data()), (int) r.data.size());
}

// Gives each test a fresh plug-in description and serves paths from its table.
struct ProviderTest : ::testing::Test
{
    Config config = describePlugin();
    std::optional<WebBrowserComponent::Resource> serve (const char* path) { return serveResource (config, path); }
};

} // namespace

// Each product's table against its page's files: the Lite's as the plug-in describes it, the full edition's
// as its own table (this program is built over the Lite).
void expectTableMatchesPage (const Config& config, const char* const* originalFilenames, const Page& page)
{
    const auto names = servedFiles (page);
    // With equal counts one index can walk the table and the list together; going on after a
    // mismatch could read past the shorter one.
    ASSERT_EQ (config.resourceCount, names.size());

    for (int i = 0; i < config.resourceCount; ++i)
    {
        const auto& served = names[i];
        SCOPED_TRACE (served.toStdString());
        EXPECT_EQ (juce::String (config.resourceNames[i]), resourceNameOf (served));
        EXPECT_EQ (juce::String (originalFilenames[i]), served);
        EXPECT_EQ (juce::String (config.getResourceFilename (config.resourceNames[i])), served);

        // Starts at -1, which no real size matches, so a lookup that leaves it untouched is
        // noticed.
        int size = -1;
        const auto* bytes = config.getResource (config.resourceNames[i], size);
        ASSERT_NE (bytes, nullptr);

        const auto expected = pageBytes (served, page);
        // Guards the comparison below: memcmp over zero bytes reports equality, so a page file
        // that wasn't found could otherwise pass against an empty resource.
        ASSERT_GT (expected.getSize(), 0u);
        ASSERT_EQ (size, (int) expected.getSize());
        EXPECT_EQ (std::memcmp (bytes, expected.getData(), expected.getSize()), 0);
    }
}

TEST (EmbeddedTable, NamesOrderAndBytesMatchThePageFiles)
{
    const auto config = describePlugin();
    // Compares pointers, so the description must use this generated list itself. That makes it
    // right to pair it with the original file names from the same table.
    ASSERT_EQ (config.resourceNames, OrvelWeb::namedResourceList);
    expectTableMatchesPage (config, OrvelWeb::originalFilenames, litePage);
}

TEST (EmbeddedTable, TheFullEditionsTableMatchesItsPageFiles)
{
    // Filled by hand with the four fields expectTableMatchesPage reads; the others keep their
    // defaults.
    Config config;
    config.resourceNames = OrvelFullWeb::namedResourceList;
    config.resourceCount = OrvelFullWeb::namedResourceListSize;
    config.getResource = OrvelFullWeb::getNamedResource;
    config.getResourceFilename = OrvelFullWeb::getNamedResourceOriginalFilename;
    expectTableMatchesPage (config, OrvelFullWeb::originalFilenames, fullPage);
}

TEST_F (ProviderTest, EveryFileOfTheGeneratedTableIsServed)
{
    ASSERT_EQ (config.resourceCount, OrvelWeb::namedResourceListSize);
    for (int i = 0; i < OrvelWeb::namedResourceListSize; ++i)
        EXPECT_TRUE (serve ((juce::String ("/") + OrvelWeb::originalFilenames[i]).toRawUTF8()).has_value())
            << OrvelWeb::originalFilenames[i];
}

TEST (EmbeddedTable, LookupByResourceNameOnly)
{
    // Set back to -1 before each lookup, so the 0 seen afterwards was written by that failed
    // lookup and isn't left from the one before.
    int size = -1;
    EXPECT_EQ (OrvelWeb::getNamedResource ("index.html", size), nullptr) << "a served name is not a resource name";
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (OrvelWeb::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (OrvelWeb::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (OrvelWeb::getNamedResourceOriginalFilename ("index.html"), nullptr);
    EXPECT_STREQ (OrvelWeb::getNamedResourceOriginalFilename ("orvelhost_js"), "orvel-host.js");
}

TEST_F (ProviderTest, PathsAndTypes)
{
    struct Case { const char* path; const char* served; const char* mime; };
    // The query is dropped, then the folders, and an empty name means the index page. "/?x=1"
    // loses "?x=1", leaves nothing after the slash, and so gives index.html;
    // "/any/folder/orvel-host.js" keeps only its last part.
    const Case cases[] = {
        { "/", "index.html", "text/html" },
        { "", "index.html", "text/html" },
        { "/index.html?v=3", "index.html", "text/html" },
        { "/any/folder/orvel-host.js", "orvel-host.js", "text/javascript" },
        { "orvel-lite.css", "orvel-lite.css", "text/css" },
        { "/Italiana-n400.woff2", "Italiana-n400.woff2", "font/woff2" },
        { "/denoise-lite.js?", "denoise-lite.js", "text/javascript" },
        { "/?x=1", "index.html", "text/html" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto r = serve (c.path);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->mimeType, c.mime);
        // Compared with the page's source files rather than the table, so a path that leads to the
        // wrong entry fails even when its type is right.
        const auto expected = pageBytes (c.served);
        ASSERT_EQ (r->data.size(), expected.getSize());
        EXPECT_EQ (std::memcmp (r->data.data(), expected.getData(), expected.getSize()), 0);
    }
}

TEST_F (ProviderTest, UnlistedNamesAnswerNothing)
{
    // Names match by exact case, a resource name such as index_html is not a served name, and
    // "#top" is not cut off the way a query is.
    for (const auto* path : { "/INDEX.HTML", "/x.js?a=/b", "/missing.js", "/index_html", "/index.html#top" })
        EXPECT_FALSE (serve (path).has_value()) << path;
}

TEST_F (ProviderTest, TheThreeMontserratWeightsAreOneFont)
{
    const auto a = serve ("/Montserrat-n400.woff2"), b = serve ("/Montserrat-n500.woff2"), c = serve ("/Montserrat-n600.woff2");
    ASSERT_TRUE (a && b && c);
    // Three empty answers would also be equal, so the size is checked before the comparisons.
    EXPECT_GT (a->data.size(), 1000u);
    EXPECT_EQ (a->data, b->data);
    EXPECT_EQ (a->data, c->data);
    EXPECT_EQ (b->mimeType, "font/woff2");
    EXPECT_EQ (c->mimeType, "font/woff2");
}

TEST_F (ProviderTest, IndexPageNamesItsScriptsRelatively)
{
    const auto index = serve ("/");
    ASSERT_TRUE (index.has_value());
    // The name stands without a leading slash or a host, so the browser resolves it against
    // wherever the page was loaded from.
    EXPECT_TRUE (text (*index).contains ("src=\"orvel-host.js\""));
}

TEST_F (ProviderTest, WithoutATableNothingIsServed)
{
    // A default description has no table, and even the index path must then answer nothing rather
    // than fail.
    Config empty;
    EXPECT_FALSE (serveResource (empty, "/").has_value());
}

TEST (MimeTypes, BySuffixIgnoringCase)
{
    struct Case { const char* name; const char* mime; };
    // The whole suffix counts, dot included: "a.JS" is a script, but "html" without a dot falls
    // back to the general type. So do ".woff" and ".jpeg", although ".woff2" and ".jpg" are known.
    const Case cases[] = {
        { "a.html", "text/html" },       { "A.HTML", "text/html" },       { "a.css", "text/css" },
        { "a.js", "text/javascript" },   { "a.JS", "text/javascript" },   { "a.woff2", "font/woff2" },
        { "a.png", "image/png" },        { "a.svg", "image/svg+xml" },    { "a.jpg", "image/jpeg" },
        { "a.json", "application/json" }, { "a.woff", "application/octet-stream" },
        { "a.jpeg", "application/octet-stream" }, { "html", "application/octet-stream" },
        { "", "application/octet-stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mimeTypeFor (c.name), c.mime) << c.name;
}
