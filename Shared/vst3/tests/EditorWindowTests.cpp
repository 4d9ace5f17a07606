// The editor's size rules and data folder, and a real editor whose web view helper cannot start.
#include "EditorFixture.h"
#include "MessageLoop.h"

#include <cstdlib>

using namespace orvel;
using namespace orvel::test;

namespace
{

/** An editor on the probe processor, with no helper to run and HOME in a temporary folder. */
struct WindowTest : EditorTest
{
    juce::TemporaryFile home;
    // Initialised before the constructor body runs, so it still reads the real HOME.
    juce::String savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    WindowTest()
    {
        // The temporary file's unique path is used as a folder.
        home.getFile().createDirectory();
        ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        ::setenv ("ORVEL_WEBVIEW_HELPER", home.getFile().getChildFile ("no-helper").getFullPathName().toRawUTF8(), 1);
    }

    ~WindowTest() override
    {
        ::unsetenv ("ORVEL_WEBVIEW_HELPER");
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        // The folder has contents by now, which deleting it as a plain file would not remove.
        home.getFile().deleteRecursively();
    }
};

} // namespace

TEST (EditorSize, StoredScaleOrDisplayFit)
{
    const juce::Rectangle<int> small (0, 0, 800, 500), big (0, 0, 3000, 2000), tiny (0, 0, 200, 100);
    struct Case { double stored; std::optional<juce::Rectangle<int>> area; int w, h; const char* why; };
    // A stored 0.0 means none. In the 691 x 430 rows one scale serves both sides: 430 / 560 is
    // about 0.768, and 900 times that is 691. Stored scales count from 0.4 to 2.0 inclusive;
    // outside that the display decides.
    const Case cases[] = {
        { 0.4, big, 360, 224, "0.4 is taken" },
        { 2.0, big, 1800, 1120, "2.0 is taken" },
        { 1.25, small, 1125, 700, "a stored scale wins over the display" },
        { 0.0, small, 691, 430, "none stored: the 800 x 500 display fit" },
        { 0.39, small, 691, 430, "0.39 is refused" },
        { 2.01, small, 691, 430, "2.01 is refused" },
        { 0.0, big, 900, 560, "the fit is at most 1" },
        { 0.0, tiny, 360, 224, "the fit is at least 0.4" },
        { 0.0, std::nullopt, 900, 560, "no display: 1" },
    };
    for (const auto& c : cases)
    {
        const auto s = initialScale (c.stored, c.area, 900, 560);
        // Checks whole pixels, so the scale itself may differ in its last digits.
        EXPECT_EQ (juce::roundToInt (900 * s), c.w) << c.why;
        EXPECT_EQ (juce::roundToInt (560 * s), c.h) << c.why;
    }
}

TEST (EditorDataFolder, HostNameKeepsAsciiLettersAndDigits)
{
    EXPECT_EQ (hostFolderName ("Sound Host 2"), "SoundHost2-a");
    EXPECT_EQ (hostFolderName ("Virela Denoise Lite"), "VirelaDenoiseLite-a");
    // The literal is split because the "a" of "aper" would otherwise be read as another hex digit
    // of the escape. The é, the underscore and the hyphen are dropped.
    EXPECT_EQ (hostFolderName (juce::CharPointer_UTF8 ("R\xc3\xa9" "aper_64-bit")), "Raper64bit-a");
    // The 60 characters are cut to 40 before "-a" is added.
    EXPECT_EQ (hostFolderName (juce::String::repeatedString ("ab", 30)), juce::String::repeatedString ("ab", 20) + "-a");
    EXPECT_EQ (hostFolderName (""), "-a");
}

TEST_F (WindowTest, OpensAtTheStoredScaleAndStoresItsWidth)
{
    struct Case { double stored; int w, h; };
    for (const auto c : { Case { 0.4, 360, 224 }, Case { 2.0, 1800, 1120 }, Case { 1.0, 900, 560 } })
    {
        // Set before the editor is built, which takes its opening size from it.
        shell->winScale = c.stored;
        ShellEditor editor (*shell);
        EXPECT_EQ (editor.getWidth(), c.w);
        EXPECT_EQ (editor.getHeight(), c.h);
        EXPECT_DOUBLE_EQ (shell->winScale.load(), c.w / 900.0);

        // The width of 50 leaves the earlier scale in place, whereas 450 below gives 450 / 900 =
        // 0.5.
        editor.setSize (50, 31);
        EXPECT_DOUBLE_EQ (shell->winScale.load(), c.w / 900.0) << "a width of 50 or less is not stored";
        editor.setSize (450, 280);
        EXPECT_DOUBLE_EQ (shell->winScale.load(), 0.5);
    }
}

TEST_F (WindowTest, DataFolderIsMadeUnderTheConfigFolder)
{
    ShellEditor editor (*shell);
    const auto folder = home.getFile().getChildFile (".config/Orvel Audios/WebView");
    // Checked before webViewDataFolder is called, so it is the editor that must have made the
    // folder.
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (webViewDataFolder().getParentDirectory(), folder);
    EXPECT_TRUE (webViewDataFolder().getFileName().endsWith ("-a"));
}

TEST_F (WindowTest, NothingIsSentOrTakenBeforeThePageIsReady)
{
    // A peak that was sent to the page would be taken from here. With no helper the page never
    // reports ready, so neither the explicit sendState nor the timer may touch it.
    shell->peak = 0.7f;
    ShellEditor editor (*shell);
    editor.sendState (true);
    runMessagesFor (150);   // several timer ticks
    EXPECT_EQ (shell->peak.load(), 0.7f);
}

TEST_F (WindowTest, AMissingHelperLeavesAWorkingEditor)
{
    ShellEditor editor (*shell);
    // Stops the test here on a failure, as the next line fetches child 0.
    ASSERT_EQ (editor.getNumChildComponents(), 1);
    auto* web = dynamic_cast<WebBrowserComponent*> (editor.getChildComponent (0));
    ASSERT_NE (web, nullptr);
    EXPECT_FALSE (web->isAvailable());
    EXPECT_EQ (web->getBounds(), editor.getLocalBounds());
    web->emitEventIfBrowserIsVisible ("orvelState", juce::var (1));   // dropped without harm
}
