// GUI archive blocks: panels and widgets saved with their resources and loaded back (fields and drawn
// pixels), the block layout byte by byte, damaged blocks refused or made safe, name collisions and
// removal.
#include "GUIFixture.h"

#include "Archive.h"
#include "Image.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// The archive stores panel blocks and widget blocks under these tags. block(), putBlock() and
// hasBlock() must be given the same tag to reach the same block.
constexpr char kPanelTag[] = "TVZ_GUIPANEL";
constexpr char kWidgetTag[] = "TVZ_GUIWIDGET";

// Reads 4 bytes at a byte offset in host byte order. memcpy is used so that any offset works,
// whatever its alignment; f32 below does the same for floats.
uint32_t u32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
// Overwrites 4 bytes in place, so the string must already hold at least at + 4 bytes.
void put32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
float f32(const std::string& bytes, size_t at)
{
    float v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
// Reads a NUL-terminated string that starts at the offset; it stops at the first zero byte after
// it.
std::string field(const std::string& bytes, size_t at) { return std::string(bytes.c_str() + at); }

class GUIBlockTest : public GUITest
{
protected:
    // Each test gets a fresh archive file in its own temporary directory. The ASSERT stops the
    // test if the archive cannot be created.
    void SetUp() override
    {
        GUITest::SetUp();
        archiveId = archives().create(dir.file("gui.cdc").c_str(), 0);
        ASSERT_GT(archiveId, 0);
    }

    ArchiveMgr& archives() { return *Main::Instance()->IArchiveMgr(); }
    Archive& archive() { return *archives().get(archiveId); }

    // Loads a block by name and tag and copies its bytes before releasing the archive's buffer. A
    // failed load yields an empty string, so later size checks fail instead of reading past the
    // end. strncpy stops one byte short of each field, so long names are cut.
    std::string block(const std::string& name, const char* tag)
    {
        Archive::Block b;
        std::strncpy(b.name, name.c_str(), sizeof(b.name) - 1);
        std::strncpy(b.tag, tag, sizeof(b.tag) - 1);
        if (archive().blockLoad(b) < 0)
            return std::string();
        std::string bytes(static_cast<const char*>(b.data), b.length);
        archive().blockLoadReleaseData(b);
        return bytes;
    }
    // The bytes are taken by value, so data() points into a local copy that lives until blockAdd
    // returns. The damage tests depend on this call replacing the block that has the same name and
    // tag.
    void putBlock(const std::string& name, const char* tag, std::string bytes)
    {
        Archive::Block b;
        b.data = bytes.data();
        b.length = uint32_t(bytes.size());
        std::strncpy(b.name, name.c_str(), sizeof(b.name) - 1);
        std::strncpy(b.tag, tag, sizeof(b.tag) - 1);
        ASSERT_EQ(archive().blockAdd(b), 0) << name;
    }
    // A non-negative result from blockSearch means the block exists.
    bool hasBlock(const std::string& name, const char* tag)
    {
        Archive::Block b;
        std::strncpy(b.name, name.c_str(), sizeof(b.name) - 1);
        std::strncpy(b.tag, tag, sizeof(b.tag) - 1);
        return archive().blockSearch(b) >= 0;
    }

    // A 10x20 image, red on the left half and blue on the right.
    int makeImage(const char* name)
    {
        SDL_Surface* surface = SDL_CreateSurface(10, 20, SDL_PIXELFORMAT_ARGB8888);
        SDL_Rect left { 0, 0, 5, 20 }, right { 5, 0, 5, 20 };
        SDL_FillSurfaceRect(surface, &left, SDL_MapSurfaceRGBA(surface, 220, 20, 20, 255));
        SDL_FillSurfaceRect(surface, &right, SDL_MapSurfaceRGBA(surface, 20, 20, 220, 255));
        const int id = images().loadFromSurface(surface, name);
        SDL_DestroySurface(surface);
        return id;
    }

    // The whole frame drawn by the GUI, as bytes.
    std::string frame()
    {
        // Draws a frame and takes a snapshot of it, converted to ARGB8888. Only w * 4 bytes are
        // copied from each row, which leaves out pitch padding, so two frames compare byte for
        // byte.
        drawFrame(10, 60, 10);
        SDL_Surface* shot = screen->getSnapshot();
        EXPECT_NE(shot, nullptr);
        if (!shot)
            return std::string();
        SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
        SDL_DestroySurface(shot);
        std::string bytes;
        for (int y = 0; y < argb->h; ++y)
            bytes.append(static_cast<const char*>(argb->pixels) + y * argb->pitch, size_t(argb->w) * 4);
        SDL_DestroySurface(argb);
        return bytes;
    }

    // A translucent panel of five children: a multi-line text box whose last line is empty, a list
    // box with a selection, a grouped check box, a slider and a button on an image.
    int buildPanel(const char* name)
    {
        Panel& panel = makePanel(name, 20, 10, 280, 200);
        Widget& base = *panel.baseWidget();
        base.setBgColor(30, 40, 120, WS_NORMAL);
        base.setAlphaMod(128);
        EXPECT_EQ(panel.createWidget("notes", WT_TEXTBOX, 7), 0);
        EXPECT_EQ(panel.createWidget("list", WT_LISTBOX, 3), 0);
        EXPECT_EQ(panel.createWidget("sound", WT_CHECKBOX, 12), 0);
        EXPECT_EQ(panel.createWidget("volume", WT_HSLIDER, 20), 0);
        EXPECT_EQ(panel.createWidget("go", WT_BUTTON, 5), 0);
        Widget& notes = *panel.getWidget(7);
        notes.setFeatures(WF_MULTILINE, true);
        notes.setSize(120, 60);
        notes.setPosition({ 5, 0 }, { 5, 0 });
        notes.setFont(testFont(), eWidgetState(-1));
        notes.setText("first", {}, {});
        notes.appendLine("second");
        // The empty third line checks that a trailing empty line survives the round trip.
        notes.appendLine("");
        Widget& list = *panel.getWidget(3);
        list.setSize(100, 60);
        list.setPosition({ 140, 0 }, { 5, 0 });
        list.clearItems();
        for (const char* item : { "apple", "pear", "plum" })
            list.addItem(item);
        // Selection indexes from 1: item 2 is "pear", and the load test reads "pear" back.
        list.selectItem(2);
        Widget& sound = *panel.getWidget(12);
        sound.setGroup(2);
        sound.setValue(1);
        sound.setPosition({ 5, 0 }, { 80, 0 });
        Widget& volume = *panel.getWidget(20);
        volume.setSize(100, 15);
        // A range of 9 with value 4 on a 100-pixel slider puts the thumb at 4 × 100 / 9 ≈
        // 44.444443, which is checked after loading.
        volume.setRange(9);
        volume.setValue(4);
        volume.setPosition({ 40, 0 }, { 80, 0 });
        Widget& go = *panel.getWidget(5);
        EXPECT_EQ(go.setBgImage(makeImage("go.png"), WS_NORMAL), 0);
        go.setPosition({ 5, 0 }, { 120, 0 });
        go.setBorderColor(1, 2, 3, 4, WS_PRESSED);
        go.setKey(SDLK_G);
        return int(panel.getID());
    }

    TempDir dir;
    int archiveId = 0;
};

TEST_F(GUIBlockTest, PanelRoundTripKeepsFieldsResourcesAndPixels)
{
    const int id = buildPanel("Options");
    const std::string before = frame();
    Panel& saved = *gui().getPanel(id);
    ASSERT_EQ(saved.save(archiveId), 0);
    // The panel is fully closed before loading, so the load must read the blocks back; an open
    // panel would be shared instead, as RefusalsAndSharing shows.
    ASSERT_TRUE(gui().close(id));
    ASSERT_EQ(gui().getPanel(id), nullptr);
    EXPECT_TRUE(hasBlock("go.png", "TVZ_IMAGE")) << "the skin's image is saved with the widget";

    const int loaded = gui().load(archiveId, "Options");
    ASSERT_GT(loaded, 0);
    EXPECT_NE(loaded, id);
    Panel& panel = *gui().getPanel(loaded);
    EXPECT_EQ(panel.getName(), "Options");
    EXPECT_EQ(panel.baseWidget()->getAlphaMod(), 128);
    EXPECT_EQ(panel.baseWidget()->status(), WST_SHOWN);

    struct Child {
        int id;
        const char* name;
        int type;
    };
    // These ids are checked in ascending order, though the panel created them as 7, 3, 12, 20, 5.
    const Child children[] = { { 3, "list", WT_LISTBOX }, { 5, "go", WT_BUTTON }, { 7, "notes", WT_TEXTBOX },
        { 12, "sound", WT_CHECKBOX }, { 20, "volume", WT_HSLIDER } };
    for (const Child& c : children) {
        SCOPED_TRACE(c.name);
        Widget* w = panel.getWidget(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->impl().name, c.name);
        EXPECT_EQ(w->impl().type, c.type);
    }
    Widget& notes = *panel.getWidget(7);
    ASSERT_EQ(notes.getLineCount(), 3) << "the empty last line survives";
    EXPECT_EQ(notes.getLine(1), "first");
    EXPECT_EQ(notes.getLine(2), "second");
    EXPECT_EQ(notes.getLine(3), "");
    ASSERT_NE(fonts().get(notes.getFont(WS_NORMAL)), nullptr);
    EXPECT_EQ(fonts().get(notes.getFont(WS_NORMAL))->getName(), "testfont");
    Widget& list = *panel.getWidget(3);
    EXPECT_EQ(list.getRange(), 3);
    Tolvanex::string selected;
    EXPECT_EQ(list.getSelectedItem(&selected), 2);
    EXPECT_EQ(selected, "pear");
    EXPECT_EQ(panel.getWidget(12)->getGroup(), 2);
    // The group query for group 2 is expected to return 12, the check box set to 1 in that group.
    EXPECT_EQ(panel.wgCBGroup(2, -1), 12);
    Widget& volume = *panel.getWidget(20);
    EXPECT_EQ(volume.getValue(), 4);
    EXPECT_EQ(volume.getRange(), 9);
    EXPECT_FLOAT_EQ(static_cast<WidgetHSlider&>(volume).getThumb().x, 44.444443f);
    Widget& go = *panel.getWidget(5);
    EXPECT_EQ(go.getKey(), unsigned(SDLK_G));
    unsigned char a = 0;
    go.getBorderColor(nullptr, nullptr, nullptr, &a, WS_PRESSED);
    EXPECT_EQ(a, 4);
    const int image = go.getBgImage(WS_NORMAL);
    ASSERT_NE(images().get(image), nullptr);
    EXPECT_EQ(images().get(image)->getName(), "go.png");
    // The hovered and deactivated states were never given an image, yet they read back the normal
    // state's image.
    EXPECT_EQ(go.getBgImage(WS_HOVERED), image) << "the lent states follow the loaded image";
    EXPECT_EQ(go.getBgImage(WS_DEACTIVATED), image);

    const std::string after = frame();
    // The sizes are checked first because std::mismatch reads the second range for as long as the
    // first.
    ASSERT_EQ(after.size(), before.size());
    const auto diff = std::mismatch(after.begin(), after.end(), before.begin());
    EXPECT_TRUE(diff.first == after.end()) << "the loaded panel draws as the saved one (alpha 128 included); "
                                              "first differing pixel at byte "
                                           << (diff.first - after.begin());
}

TEST_F(GUIBlockTest, BlockLayout)
{
    Panel& panel = makePanel("Layout", 0, 0, 200, 150);
    ASSERT_EQ(panel.createWidget("box", WT_TEXTBOX, 0x42000009), 0);
    ASSERT_EQ(panel.createWidget("bar", WT_PROGRESSBAR, 2), 0);
    Widget& box = *panel.getWidget(0x42000009);
    box.setFeatures(WF_MULTILINE, true);
    box.setText("ab", {}, {});
    box.appendLine("");
    box.setMargin(1, 2, 3, 4);
    box.setBorderWidth(2, WS_HOVERED);
    box.setBgColor(9, 8, 7, WS_ACTION);
    box.setPosition({ 12.5f, PH_RIGHT }, { 3, 0 });
    const int img = makeImage("skin");
    ASSERT_EQ(box.setBgImage(img, WS_PRESSED), 0);
    box.setAlphaMod(77);
    box.setFont(testFont(), WS_DEACTIVATED);
    ASSERT_EQ(panel.save(archiveId), 0);

    const std::string p = block("Layout", kPanelTag);
    // A panel block is a 256-byte header plus 64 bytes for each child's name: 256 + 2 × 64 = 384.
    ASSERT_EQ(p.size(), 256u + 64 * 2);
    // The header holds the version (10) at offset 0, the panel type (0) at 4 and the child count
    // (2) at 8.
    EXPECT_EQ(u32(p, 0), 10u);
    EXPECT_EQ(u32(p, 4), 0u);
    EXPECT_EQ(u32(p, 8), 2u);
    // "bar" has id 2 and so comes before "box", whose id is 0x42000009.
    EXPECT_EQ(field(p, 256), "bar") << "children in ascending id order";
    EXPECT_EQ(field(p, 320), "box");
    EXPECT_EQ(p.find_first_not_of('\0', 16), 256u) << "bytes 16 to 255 are zero";

    const std::string w = block("box", kWidgetTag);
    // A widget block is a 1536-byte header followed by its text, one line per "\n". Here "ab" plus
    // an empty line gives "ab\n\n", 4 bytes, and that length is stored at offset 1184.
    ASSERT_EQ(w.size(), 1536u + 4) << "\"ab\\n\" and \"\\n\"";
    EXPECT_EQ(w.substr(1536), std::string("ab\n\n"));
    EXPECT_EQ(u32(w, 1184), 4u);
    // The first header words are the version, the id, the status, the kind and the feature bits.
    EXPECT_EQ(u32(w, 0), 10u);
    EXPECT_EQ(u32(w, 4), 0x42000009u);
    EXPECT_EQ(u32(w, 8), unsigned(WST_SHOWN));
    EXPECT_EQ(u32(w, 12), unsigned(WT_TEXTBOX));
    EXPECT_EQ(u32(w, 16), box.getFeatures());
    // setMargin(1,2,3,4) places its first value at 64 and its last at 76. The alpha byte sits at
    // 80 and the text field starts at 96.
    EXPECT_EQ(u32(w, 64), 1u);
    EXPECT_EQ(u32(w, 76), 4u);
    EXPECT_EQ(uint8_t(w[80]), 77);
    EXPECT_EQ(field(w, 96), box.impl().text.c_str());
    // Each state has a 192-byte skin, starting at 160, in the order normal, hovered, pressed,
    // action, deactivated. Within a skin, the colour bytes start at +0, the border width is at +8,
    // the image id at +16, the font id at +32, the image name at +64 and the font name at +128.
    const size_t hovered = 160 + 192 * 1, pressed = 160 + 192 * 2, action = 160 + 192 * 3, off = 160 + 192 * 4;
    EXPECT_EQ(u32(w, hovered + 8), 2u);
    EXPECT_EQ(uint8_t(w[action]), 9);
    EXPECT_EQ(uint8_t(w[action + 2]), 7);
    EXPECT_EQ(int(u32(w, pressed + 16)), img);
    EXPECT_EQ(int(u32(w, pressed + 20)), -1);
    // Per the damage test, this word at +28 marks the pressed skin's image as owned.
    EXPECT_EQ(int(u32(w, pressed + 28)), 1);
    EXPECT_EQ(field(w, pressed + 64), "skin");
    // The font set for WS_DEACTIVATED lands in the fifth skin, while the hovered skin, which has
    // no font, stores -1 and an empty name.
    EXPECT_EQ(int(u32(w, off + 32)), testFont());
    EXPECT_EQ(field(w, off + 128), "testfont");
    EXPECT_EQ(int(u32(w, hovered + 32)), -1);
    EXPECT_EQ(field(w, hovered + 128), "");
    // setPosition({ 12.5f, PH_RIGHT }, ...) stores the float at 1192 and its anchor at 1196.
    EXPECT_FLOAT_EQ(f32(w, 1192), 12.5f);
    EXPECT_EQ(u32(w, 1196), unsigned(PH_RIGHT));
    // The caret line sits at 1148 and its column at 1152. The header has no set field from 1224 up
    // to 1536.
    EXPECT_EQ(u32(w, 1140 + 8), 1u) << "cursor line";
    EXPECT_EQ(w.find_first_not_of('\0', 1224), 1536u) << "the reserved tail of the header is zero";

    const std::string bar = block("bar", kWidgetTag);
    ASSERT_EQ(bar.size(), 1536u);
    // A progress bar stores its segment width as a float at 1120. It has no text, so its block is
    // exactly the header.
    EXPECT_FLOAT_EQ(f32(bar, 1120), static_cast<WidgetProgressBar*>(panel.getWidget(2))->getSegmentWidth());
    // The panel's own window is saved as a widget block under the panel's name, next to its panel
    // block.
    EXPECT_EQ(block("Layout", kWidgetTag).size(), 1536u) << "the window's block bears the panel's name";
}

TEST_F(GUIBlockTest, LineBreaksInsideLinesAndItemsSurviveARoundTrip)
{
    Panel& panel = makePanel("Breaks", 0, 0, 200, 150);
    ASSERT_EQ(panel.createWidget("box", WT_TEXTBOX, 1), 0);
    ASSERT_EQ(panel.createWidget("list", WT_LISTBOX, 2), 0);
    Widget& box = *panel.getWidget(1);
    box.setFeatures(WF_MULTILINE, true);
    // Every embedded "\n" ends up as a space on load, so the lines are not split. setLine(3)
    // replaced "c\n", and insertLine(1) put "\nd" first. The loaded lines are therefore " d", "a
    // b" and "e f", and the item "z\n" reads "z ".
    box.setText("a\nb", {}, {});
    box.appendLine("c\n");
    box.insertLine(1, "\nd");
    box.setLine(3, "e\nf");
    Widget& list = *panel.getWidget(2);
    list.clearItems();
    list.addItem("x\ny");
    list.insertItem(1, "z\n");
    ASSERT_EQ(panel.save(archiveId), 0);
    gui().close(int(panel.getID()));
    const int id = gui().load(archiveId, "Breaks");
    ASSERT_GT(id, 0);
    Widget& loadedBox = *gui().getPanel(id)->getWidget(1);
    ASSERT_EQ(loadedBox.getLineCount(), 3);
    EXPECT_EQ(loadedBox.getLine(1), " d");
    EXPECT_EQ(loadedBox.getLine(2), "a b");
    EXPECT_EQ(loadedBox.getLine(3), "e f");
    Widget& loadedList = *gui().getPanel(id)->getWidget(2);
    ASSERT_EQ(loadedList.getRange(), 2);
    loadedList.selectItem(1);
    Tolvanex::string item;
    loadedList.getSelectedItem(&item);
    EXPECT_EQ(item, "z ");
}

TEST_F(GUIBlockTest, ATextBoxMadeSingleLineKeepsEveryLineOnARoundTrip)
{
    Panel& panel = makePanel("Lines", 0, 0, 200, 150);
    ASSERT_EQ(panel.createWidget("box", WT_TEXTBOX, 1), 0);
    Widget& box = *panel.getWidget(1);
    box.setFeatures(WF_MULTILINE, true);
    box.setText("one", {}, {});
    box.appendLine("two");
    box.appendLine("three");
    box.setFeatures(WF_MULTILINE, false);
    ASSERT_EQ(panel.save(archiveId), 0);
    gui().close(int(panel.getID()));

    for (int pass = 1; pass <= 2; ++pass) { // the second pass saves what the first loaded
        SCOPED_TRACE(pass);
        const int id = gui().load(archiveId, "Lines");
        ASSERT_GT(id, 0);
        Widget& loaded = *gui().getPanel(id)->getWidget(1);
        Tolvanex::string text;
        // The box is single-line, so getText returns only the first line, although the block holds
        // all three.
        loaded.getText(text, 0);
        EXPECT_EQ(text, "one") << "a box of one line shows its first line";
        if (pass == 1) {
            ASSERT_EQ(gui().getPanel(id)->save(archiveId), 0);
        } else {
            // Turning multi-line back on after two round trips shows all three lines, joined by
            // "\n" in getText.
            loaded.setFeatures(WF_MULTILINE, true);
            ASSERT_EQ(loaded.getLineCount(), 3);
            loaded.getText(text, 0);
            EXPECT_EQ(text, "one\ntwo\nthree");
        }
        gui().close(id);
    }
}

TEST_F(GUIBlockTest, DamagedWidgetBlocksAreRefusedOrMadeSafe)
{
    const int keeper = makeImage("keeper");
    Panel& panel = makePanel("Damaged", 0, 0, 200, 150);
    ASSERT_EQ(panel.createWidget("other", WT_LABEL, 1), 0);
    ASSERT_EQ(panel.createWidget("victim", WT_TEXTBOX, 2), 0);
    ASSERT_EQ(panel.save(archiveId), 0);
    const int panelId = int(panel.getID());
    const std::string good = block("victim", kWidgetTag);
    // An intact block is the header plus the text length recorded at 1184.
    ASSERT_EQ(good.size(), 1536u + u32(good, 1184));
    gui().close(panelId);

    // This is the offset of the normal state's skin, the first of the five.
    const size_t normal = 160;
    struct Case {
        const char* label;
        void (*damage)(std::string&);
        int code; // of loading the widget alone
    };
    // Each case damages a fresh copy of the good block. With the panel, the case is expected to
    // drop only the victim; loading the victim alone is expected to return the listed code.
    const Case cases[] = {
        { "truncated header", [](std::string& b) { b.resize(1000); }, RC_BAD_VERSION },
        { "text length beyond the block", [](std::string& b) { put32(b, 1184, 5000); }, RC_BAD_VERSION },
        { "negative text length", [](std::string& b) { put32(b, 1184, uint32_t(-1)); }, RC_BAD_VERSION },
        { "state 9", [](std::string& b) { put32(b, 20, 9); }, RC_BAD_VERSION },
        { "status 3", [](std::string& b) { put32(b, 8, 3); }, RC_BAD_VERSION },
        { "huge width", [](std::string& b) { put32(b, 40, 1u << 20); }, RC_BAD_VERSION },
        { "negative margin", [](std::string& b) { put32(b, 64, uint32_t(-4)); }, RC_BAD_VERSION },
        { "version 11", [](std::string& b) { put32(b, 0, 11); }, RC_BAD_VERSION },
        { "unknown kind", [](std::string& b) { put32(b, 12, 3); }, -255 },
        { "NaN position", [](std::string& b) { put32(b, 1192, 0x7FC00000u); }, RC_BAD_VERSION },
        { "position 1e30", [](std::string& b) { put32(b, 1200, 0x7149F2CAu); }, RC_BAD_VERSION },
        { "thumb width -1e30", [](std::string& b) { put32(b, 1124, 0xF149F2CAu); }, RC_BAD_VERSION },
        { "progress bar of 2^31-1 segments",
            [](std::string& b) {
                put32(b, 12, WT_PROGRESSBAR);
                put32(b, 92, 0x7FFFFFFF);
            },
            RC_BAD_VERSION },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = good;
        c.damage(bytes);
        // Only the widget block is replaced. The panel block still lists "victim", so the panel
        // loads without widget 2.
        putBlock("victim", kWidgetTag, bytes);
        const int id = gui().load(archiveId, "Damaged");
        ASSERT_GT(id, 0);
        Panel& loaded = *gui().getPanel(id);
        EXPECT_EQ(loaded.getWidget(2), nullptr) << "the damaged widget is left out";
        EXPECT_NE(loaded.getWidget(1), nullptr) << "the other widgets load";
        EXPECT_EQ(loaded.loadWidget(&archive(), "victim"), c.code);
        EXPECT_EQ(loaded.getWidget(2), nullptr);
        gui().close(id);
    }

    // Damage that loads, made safe: resource ids from another run, names without terminators,
    // caret positions past the lines.
    std::string bytes = good;
    put32(bytes, normal + 16, 0); // image id 0, owned: would close every image
    put32(bytes, normal + 28, 1);
    // keeper's id is live, but the name stored beside it is not in the archive, so the skin is
    // expected to drop the id.
    put32(bytes, normal + 192 + 16, uint32_t(keeper)); // a live id with a name that is not saved
    std::memcpy(bytes.data() + normal + 192 + 64, "missing", 8);
    put32(bytes, normal + 192 + 28, 1);
    // The 64 'x' bytes fill the whole text field, and 63 of them are read back.
    std::memset(bytes.data() + 96, 'x', 64); // text without a terminator
    put32(bytes, 1140 + 8, 1000); // cursor line
    put32(bytes, 1140 + 12, 1000); // cursor column
    // The caret and the first visible line lie far past the text. They are pulled back to the one
    // line a single-line box edits and draws.
    put32(bytes, 1180, 0x7FFFFFFF); // first visible line
    const std::string lines = "first\nsecond\nthird\n"; // more than a box of one line holds
    // resize drops the old text. The new text is 5+1+6+1+5+1 = 19 bytes, and that length is
    // written at 1184.
    bytes.resize(1536);
    bytes += lines;
    put32(bytes, 1184, uint32_t(lines.size()));
    putBlock("victim", kWidgetTag, bytes);
    const int id = gui().load(archiveId, "Damaged");
    ASSERT_GT(id, 0);
    Widget* victim = gui().getPanel(id)->getWidget(2);
    ASSERT_NE(victim, nullptr);
    EXPECT_EQ(victim->getBgImage(WS_NORMAL), -1);
    EXPECT_EQ(victim->getBgImage(WS_HOVERED), -1) << "an id that matched no loaded image is forgotten";
    EXPECT_EQ(victim->impl().text, Tolvanex::string(63, 'x'));
    int line = 0, column = 0;
    static_cast<WidgetTextBox*>(victim)->getCaret(&line, &column);
    EXPECT_EQ(victim->getLineCount(), 1);
    EXPECT_EQ(line, 1) << "the caret stays on the one line the box shows and edits";
    // The column is the length of "first" plus 1, which is 6: the caret sits just after the last
    // character.
    EXPECT_EQ(column, int(victim->getLine(line).size()) + 1);
    int firstVisible = -1;
    victim->getScroll(nullptr, &firstVisible);
    EXPECT_EQ(firstVisible, 0) << "and that line is the one drawn";
    Tolvanex::string text;
    victim->getText(text, 0);
    EXPECT_EQ(text, "first");
    victim->setFeatures(WF_MULTILINE, true);
    EXPECT_EQ(victim->getLineCount(), 3) << "the lines it does not show are kept";
    frame(); // draws without reading past the lines
    gui().close(id);
    // keeper's id appeared in the damaged block, yet closing the panel must not close keeper.
    EXPECT_NE(images().get(keeper), nullptr) << "closing the loaded widget leaves unrelated images alone";
}

TEST_F(GUIBlockTest, WidgetsSharingAnImageAndABuiltInFont)
{
    Panel& panel = makePanel("Pair", 0, 0, 200, 150);
    ASSERT_EQ(panel.createWidget("left", WT_BUTTON, 1), 0);
    ASSERT_EQ(panel.createWidget("right", WT_BUTTON, 2), 0);
    const int image = makeImage("shared.png");
    ASSERT_EQ(panel.getWidget(1)->setBgImage(image, WS_NORMAL), 0);
    // The second button shows a child id of the same image rather than the image itself, so only
    // one "shared.png" block is saved.
    ASSERT_EQ(panel.getWidget(2)->setBgImage(images().child(image), WS_NORMAL), 0);
    panel.getWidget(2)->setPosition({ 50, 0 }, { 0, 0 });
    const int black = gui().getFontBlack();
    ASSERT_GT(black, 0);
    const Tolvanex::string blackName = fonts().get(black)->getName();
    ASSERT_EQ(panel.getWidget(1)->setFont(black, WS_NORMAL), 0);
    const std::string before = frame();
    ASSERT_EQ(panel.save(archiveId), 0) << "a built-in font saves like any other";
    EXPECT_TRUE(hasBlock("shared.png", "TVZ_IMAGE"));
    gui().close(int(panel.getID()));
    // The first button could not close the image while the second one's child still shared it.
    images().close(image);
    ASSERT_EQ(images().get(image), nullptr) << "loading reads the image from the archive";

    // The image was closed above, so both buttons' images must come from the archive.
    const int id = gui().load(archiveId, "Pair");
    ASSERT_GT(id, 0);
    Panel& back = *gui().getPanel(id);
    EXPECT_EQ(frame(), before) << "both buttons draw the one image";
    const int left = back.getWidget(1)->getBgImage(WS_NORMAL);
    const int right = back.getWidget(2)->getBgImage(WS_NORMAL);
    ASSERT_NE(images().get(left), nullptr);
    ASSERT_NE(images().get(right), nullptr);
    EXPECT_EQ(images().get(left)->getName(), "shared.png");
    EXPECT_EQ(images().get(right)->getName(), "shared.png");
    const int font = back.getWidget(1)->getFont(WS_NORMAL);
    ASSERT_NE(fonts().get(font), nullptr);
    EXPECT_EQ(fonts().get(font)->getName(), blackName);
    // Each button owns what it shows: closing one leaves the other's image whole.
    ASSERT_EQ(back.closeWidget(1), 0);
    ASSERT_NE(images().get(right), nullptr);
    // A width of 10 matches the image made by makeImage, so the right button's image is still
    // whole.
    EXPECT_EQ(images().get(right)->getWidth(), 10);
    // The first button's image shared its pixels with the second's: it goes with the second
    EXPECT_NE(images().get(left), nullptr);
    ASSERT_EQ(back.closeWidget(2), 0);
    EXPECT_EQ(images().get(left), nullptr);
    EXPECT_EQ(images().get(right), nullptr);
}

// Buttons "1" to "<count>" with those ids.
void addButtons(Panel& panel, int count)
{
    for (int id = 1; id <= count; ++id)
        ASSERT_EQ(panel.createWidget(Tolvanex::string(1, char('0' + id)), WT_BUTTON, id), 0);
}

TEST_F(GUIBlockTest, ABackgroundLeftToItsChildrenIsClosedOnlyOnceNothingShowsIt)
{
    Panel& panel = makePanel("Sharing", 0, 0, 200, 150);
    addButtons(panel, 4);
    const int owner = makeImage("owner.png");
    const int child = images().child(owner);
    ASSERT_EQ(panel.getWidget(1)->setBgImage(owner, WS_NORMAL), 0);
    ASSERT_EQ(panel.getWidget(2)->setBgImage(child, WS_NORMAL), 0);
    // Closing the owner while its child is still shown must leave the image open.
    ASSERT_EQ(panel.closeWidget(1), 0);
    ASSERT_NE(images().get(owner), nullptr) << "its child still shows it";
    // The game hands the image to another widget before the child goes: that widget keeps it.
    ASSERT_EQ(panel.getWidget(3)->setBgImage(owner, WS_NORMAL), 0);
    ASSERT_EQ(panel.closeWidget(2), 0);
    EXPECT_EQ(images().get(child), nullptr);
    ASSERT_NE(images().get(owner), nullptr);
    EXPECT_EQ(panel.getWidget(3)->getBgImage(WS_NORMAL), owner);

    // A child the game made itself holds the image open as long as the game keeps it.
    const int gameChild = images().child(owner);
    ASSERT_GT(gameChild, 0);
    ASSERT_EQ(panel.closeWidget(3), 0);
    ASSERT_NE(images().get(owner), nullptr);
    ASSERT_TRUE(images().close(gameChild));
    // The next background that goes takes the waiting one along.
    ASSERT_EQ(panel.getWidget(4)->setBgImage(makeImage("other.png"), WS_NORMAL), 0);
    ASSERT_EQ(panel.closeWidget(4), 0);
    EXPECT_EQ(images().get(owner), nullptr);
}

TEST_F(GUIBlockTest, SharedBackgroundsLeftOpenAtShutdownGoWithTheEngine)
{
    Panel& panel = makePanel("Sharing", 0, 0, 200, 150);
    addButtons(panel, 4);
    const int first = makeImage("first.png");
    ASSERT_EQ(panel.getWidget(1)->setBgImage(first, WS_NORMAL), 0);
    ASSERT_EQ(panel.getWidget(2)->setBgImage(images().child(first), WS_NORMAL), 0);
    ASSERT_EQ(panel.closeWidget(1), 0);
    // Closing both widgets in order frees the first image. The second pair is left open for
    // shutDown(), which must close them in its own order.
    ASSERT_EQ(panel.closeWidget(2), 0);
    ASSERT_EQ(images().get(first), nullptr);
    // The same again, left open: the engine's shut-down closes the widgets while the GUI manager
    // and the image manager are both still whole.
    const int second = makeImage("second.png");
    ASSERT_EQ(panel.getWidget(3)->setBgImage(second, WS_NORMAL), 0);
    ASSERT_EQ(panel.getWidget(4)->setBgImage(images().child(second), WS_NORMAL), 0);
    ASSERT_NE(images().get(second), nullptr);
    shutDown();
}

TEST_F(GUIBlockTest, LoadingAWindowAgainKeepsTheIdsReadFromItsBlock)
{
    Panel& panel = makePanel("Again", 0, 0, 100, 100);
    Widget& base = *panel.baseWidget();
    ASSERT_EQ(base.setBgImage(makeImage("a"), WS_NORMAL), 0);
    ASSERT_EQ(panel.save(archiveId), 0);
    // The live window now owns another image in a later state, whose id the block's first skin
    // happens to hold: letting that one go must not clear what was read.
    const int other = makeImage("b");
    ASSERT_EQ(base.setBgImage(other, WS_PRESSED), 0);
    std::string bytes = block("Again", kWidgetTag);
    // Skin indexes 0, 1 and 4 (normal, hovered, deactivated) are given the id of "b". Reloading
    // must keep the image named "a", clear the pressed skin and close "b".
    for (size_t s : { 0, 1, 4 })
        put32(bytes, 160 + 192 * s + 16, uint32_t(other));
    putBlock("Again", kWidgetTag, bytes);
    ASSERT_EQ(panel.loadWidget(&archive(), "Again"), 0);
    const int shown = base.getBgImage(WS_NORMAL);
    ASSERT_NE(images().get(shown), nullptr);
    EXPECT_EQ(images().get(shown)->getName(), "a");
    EXPECT_EQ(base.getBgImage(WS_HOVERED), shown);
    EXPECT_EQ(base.getBgImage(WS_PRESSED), -1);
    EXPECT_EQ(images().get(other), nullptr) << "the window let its own image go";
}

TEST_F(GUIBlockTest, AnImageNoSkinTakesIsNotLeftOpen)
{
    Panel& panel = makePanel("Spare", 0, 0, 100, 100);
    ASSERT_EQ(panel.createWidget("one", WT_BUTTON, 1), 0);
    const int shown = makeImage("a");
    ASSERT_EQ(panel.getWidget(1)->setBgImage(shown, WS_NORMAL), 0);
    const int spare = makeImage("b");
    ASSERT_EQ(images().get(spare)->save(archiveId, ""), 0);
    images().close(spare);
    ASSERT_EQ(panel.save(archiveId), 0);
    gui().close(int(panel.getID()));
    // A block whose pressed skin names "b" under the id the normal skin already stands for.
    std::string bytes = block("one", kWidgetTag);
    // The pressed skin starts at 160 + 2 × 192 = 544. It is given the normal skin's id but the
    // name "b".
    const size_t pressed = 160 + 192 * 2;
    put32(bytes, pressed + 16, uint32_t(shown));
    std::memcpy(bytes.data() + pressed + 64, "b", 2);
    putBlock("one", kWidgetTag, bytes);
    // The image count before and after checks that "b", which no skin takes, is not left loaded.
    const int count = images().getCount();
    const int id = gui().load(archiveId, "Spare");
    ASSERT_GT(id, 0);
    const int loaded = gui().getPanel(id)->getWidget(1)->getBgImage(WS_PRESSED);
    ASSERT_NE(images().get(loaded), nullptr);
    EXPECT_EQ(images().get(loaded)->getName(), "a") << "the first name of an id wins";
    gui().close(id);
    EXPECT_EQ(images().getCount(), count);
}

TEST_F(GUIBlockTest, DamagedPanelBlocksAreRefused)
{
    Panel& panel = makePanel("Broken", 0, 0, 100, 100);
    ASSERT_EQ(panel.createWidget("one", WT_BUTTON, 1), 0);
    ASSERT_EQ(panel.save(archiveId), 0);
    gui().close(int(panel.getID()));
    const std::string good = block("Broken", kPanelTag);
    const int count = gui().getCount();

    struct Case {
        const char* label;
        void (*damage)(std::string&);
    };
    const Case cases[] = {
        { "truncated header", [](std::string& b) { b.resize(100); } },
        { "count beyond the block", [](std::string& b) { put32(b, 8, 2); } },
        { "negative count", [](std::string& b) { put32(b, 8, uint32_t(-1)); } },
        { "unknown panel type", [](std::string& b) { put32(b, 4, 7); } },
        { "version 11", [](std::string& b) { put32(b, 0, 11); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = good;
        c.damage(bytes);
        putBlock("Broken", kPanelTag, bytes);
        // Each damaged panel block makes load and remove return RC_BAD_VERSION. The panel count is
        // unchanged and the widget block is still there.
        EXPECT_EQ(gui().load(archiveId, "Broken"), RC_BAD_VERSION);
        EXPECT_EQ(gui().getCount(), count) << "nothing is created";
        EXPECT_EQ(gui().remove(archiveId, "Broken"), RC_BAD_VERSION);
        EXPECT_TRUE(hasBlock("one", kWidgetTag)) << "nothing is removed";
    }
    EXPECT_LT(gui().load(archiveId, "Nowhere"), 0);
    EXPECT_EQ(gui().getCount(), count);

    // A console holding the panel's name makes the creation fail.
    putBlock("Broken", kPanelTag, good);
    ASSERT_GT(gui().create("Broken", kGUIKindConsole), 0);
    EXPECT_EQ(gui().load(archiveId, "Broken"), RC_NAME_IN_USE);
    EXPECT_EQ(gui().getCount(), count + 1);
}

TEST_F(GUIBlockTest, RefusalsAndSharing)
{
    Panel& panel = makePanel("Shared", 0, 0, 100, 100);
    const int id = int(panel.getID());
    ASSERT_EQ(panel.createWidget("one", WT_BUTTON, 1), 0);
    ASSERT_EQ(panel.save(archiveId), 0);

    // Loading an open panel returns its own id and adds a reference, so the first close leaves the
    // panel open.
    EXPECT_EQ(gui().load(archiveId, "Shared"), id) << "an open panel is shared, not read";
    EXPECT_TRUE(gui().close(id));
    EXPECT_NE(gui().getPanel(id), nullptr) << "one more close is needed";

    // This id is used as an archive that is not open.
    const int closed = 0x0F000001;
    struct Case {
        const char* label;
        int code;
        int result;
    };
    // Every result is computed while the array is built, in table order, before the loop checks
    // any of them.
    const Case cases[] = {
        { "panel save, closed archive", RC_NO_SUCH_OBJECT, panel.save(closed) },
        { "widget save, closed archive", RC_NO_SUCH_OBJECT, panel.getWidget(1)->save(closed) },
        { "panel save, empty file", RC_BAD_NAME, panel.save(Tolvanex::string()) },
        { "load, empty file", RC_BAD_NAME, gui().load(Tolvanex::string(), "Shared") },
        { "load, empty name", RC_BAD_NAME, gui().load(archiveId, "") },
        { "load, closed archive", RC_NO_SUCH_OBJECT, gui().load(closed, "Other") },
        { "remove, reserved name", RC_BAD_NAME, gui().remove(archiveId, "@Shared") },
        { "remove, closed archive", RC_NO_SUCH_OBJECT, gui().remove(closed, "Shared") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.code) << c.label;

    // A skin font that cannot be saved (it has no glyph strip yet) fails the save, after the
    // widget's own block.
    const int bare = fonts().create("bare", kFontVersion);
    ASSERT_GT(bare, 0);
    ASSERT_EQ(panel.getWidget(1)->setFont(bare, WS_NORMAL), 0);
    ASSERT_EQ(gui().remove(archiveId, "Shared"), 0);
    ASSERT_FALSE(hasBlock("one", kWidgetTag));
    EXPECT_LT(panel.getWidget(1)->save(archiveId), 0) << "a resource that did not save is reported";
    EXPECT_TRUE(hasBlock("one", kWidgetTag));
    EXPECT_LT(panel.save(archiveId), 0);

    // Setting version 11 on a live widget or panel makes its save return RC_BAD_VERSION.
    panel.getWidget(1)->impl().version = 11;
    EXPECT_EQ(panel.getWidget(1)->save(archiveId), RC_BAD_VERSION);
    panel.impl().version = 11;
    EXPECT_EQ(panel.save(archiveId), RC_BAD_VERSION);
}

TEST_F(GUIBlockTest, NameCollisionsAndRenamesAndRemoval)
{
    Panel& first = makePanel("First", 0, 0, 100, 100);
    ASSERT_EQ(first.createWidget("Ok", WT_BUTTON, 1), 0);
    first.getWidget(1)->setRange(20);
    first.getWidget(1)->setValue(11);
    ASSERT_EQ(first.save(archiveId), 0);
    ASSERT_EQ(first.save(archiveId), 0) << "a panel replaces its own blocks";

    Panel& second = makePanel("Second", 0, 0, 100, 100);
    ASSERT_EQ(second.createWidget("Ok", WT_BUTTON, 1), 0);
    // Second's child "Ok" would overwrite First's widget block, so the whole save is refused
    // before anything is written.
    EXPECT_EQ(second.save(archiveId), RC_NAME_IN_USE) << "another panel's widget block";
    EXPECT_FALSE(hasBlock("Second", kPanelTag)) << "nothing written";
    // Offset 88 holds the widget's value, which is still 11 from First.
    EXPECT_EQ(u32(block("Ok", kWidgetTag), 88), 11u) << "the first panel's block is untouched";
    Panel& third = makePanel("Third", 0, 0, 100, 100);
    ASSERT_EQ(third.createWidget("Third", WT_LABEL, 1), 0);
    EXPECT_EQ(third.save(archiveId), RC_NAME_IN_USE) << "a child named like its panel";

    // A renamed panel saves its window under the current name, and loads back whole.
    first.baseWidget()->setSize(77, 55);
    // After the rename, the old blocks are removed. The new save writes the window block as
    // "Renamed", and the width of 77 and the value of 11 come back on load.
    ASSERT_EQ(gui().setName(int(first.getID()), "Renamed"), 0);
    ASSERT_EQ(gui().remove(archiveId, "First"), 0);
    ASSERT_EQ(first.save(archiveId), 0);
    EXPECT_TRUE(hasBlock("Renamed", kWidgetTag));
    gui().close(int(first.getID()));
    const int id = gui().load(archiveId, "Renamed");
    ASSERT_GT(id, 0);
    EXPECT_EQ(gui().getPanel(id)->baseWidget()->getWidth(), 77);
    EXPECT_EQ(gui().getPanel(id)->getWidget(1)->getValue(), 11);

    ASSERT_EQ(gui().remove(archiveId, "Renamed"), 0);
    // Removal deletes the panel block and every widget block it lists, which frees "Ok" for
    // Second.
    for (const char* name : { "Renamed", "Ok" })
        EXPECT_FALSE(hasBlock(name, kWidgetTag)) << name;
    EXPECT_FALSE(hasBlock("Renamed", kPanelTag));
    EXPECT_EQ(second.save(archiveId), 0) << "the name is free again";
}

TEST_F(GUIBlockTest, SaveAndLoadThroughFilesWithReservedNames)
{
    const Tolvanex::string file = dir.file("panels").c_str();
    const int id = gui().create("Menu", kGUIKindPanel);
    ASSERT_GT(id, 0);
    Panel& panel = *gui().getPanel(id);
    // The ephemeral type and its 4000 ms lifetime are saved and read back from a file opened by
    // path.
    panel.type(PT_EPHEMERAL, 4000);
    // A widget may be created with a name starting with "@", yet setName refuses "#menu" for the
    // panel.
    ASSERT_EQ(panel.createWidget("@start", WT_BUTTON, 4), 0);
    ASSERT_EQ(gui().setName(id, "#menu"), RC_BAD_NAME) << "games cannot rename into the reserved names";
    ASSERT_EQ(panel.save(file), 0);
    gui().close(id);
    const int loaded = gui().load(file, "Menu");
    ASSERT_GT(loaded, 0);
    Panel& back = *gui().getPanel(loaded);
    EXPECT_EQ(back.type(ePanelType(-1), 0), PT_EPHEMERAL);
    EXPECT_EQ(back.impl().ttlMs, 4000u);
    ASSERT_NE(back.getWidget(4), nullptr);
    EXPECT_EQ(back.getWidget(4)->impl().name, "@start");
}

} // namespace
