// XML documents: the cursor, attributes of every kind, text and comments, files and memory.
#include "XML.h"

#include "storage/XMLPrivate.h"
#include "support/HeapInUse.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>


namespace TvzTest {
namespace {

using namespace Tolvanex;

// A root holding two Layer elements with a comment between them; the second Layer holds a Tile,
// and an empty Objects comes last. The comment is what nodeNext skips and nodePrev stops at in
// CursorMoves.
constexpr char kLevel[] = R"(<?xml version="1.0"?>
<Level>
    <Layer name="ground"/>
    <!-- between -->
    <Layer name="sky">
        <Tile id="7"/>
    </Layer>
    <Objects/>
</Level>
)";

std::string nameAt(XML& xml)
{
    string name;
    return xml.nodeGetName(name) ? std::string(name.c_str()) : std::string("<none>");
}

// The fixture owns its own XMLMgr rather than the engine's. parse checks the id with EXPECT, since
// gtest's ASSERT macros can only be used in functions returning void.
class XMLTest : public ::testing::Test
{
protected:
    XML& parse(const char* text, const char* name = "level")
    {
        const int id = documents.loadFromBuffer(text, int(std::strlen(text)), name);
        EXPECT_GT(id, 0);
        return *documents.get(id);
    }
    TempDir dir;
    XMLMgr documents;
};

TEST_F(XMLTest, CreateMakesARootNamedLikeTheDocument)
{
    const int id = documents.create("Level", 0);
    // The first document's id is kXMLClassCode itself, and the next is kXMLClassCode | 1. get(0)
    // reaches this document because it is the only one open.
    ASSERT_EQ(id, int(kXMLClassCode));
    XML& xml = *documents.get(0);
    EXPECT_EQ(nameAt(xml), "Level") << "the cursor is on the root";
    const std::string file = dir.file("level.xml");
    ASSERT_EQ(xml.saveToFile(file.c_str()), 0);
    EXPECT_EQ(readFile(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Level/>\n");

    // A name already in use gives -255. An empty name, or one starting with '@', gives -511.
    // getCount still reports 1 afterwards.
    EXPECT_EQ(documents.create("Level", 0), -255);
    EXPECT_EQ(documents.create("", 0), -511);
    EXPECT_EQ(documents.create("@font", 0), -511);
    EXPECT_EQ(documents.getCount(), 1);
    // A 70-character name is accepted but cut to 63 characters. The three refusals above used up
    // no id, so this document takes kXMLClassCode | 1.
    EXPECT_EQ(documents.create(std::string(70, 'x').c_str(), 0), int(kXMLClassCode | 1)) << "refusals took no id";
    EXPECT_EQ(documents.get(int(kXMLClassCode | 1))->getName(), string(63, 'x'));
}

// Closed documents lend their parser's memory to the next one: nothing else of theirs may show there.
TEST_F(XMLTest, ADocumentMadeAfterClosedOnesStartsEmpty)
{
    // The first text starts with a UTF-8 byte-order mark, and the second fails to parse. Neither
    // the mark nor the error may show up in the documents made later from the memory they leave
    // behind.
    const char marked[] = "\xEF\xBB\xBF<Old a=\"1\"><Child/></Old>";
    const char broken[] = "<Old><open></Old>";
    const int old = documents.loadFromBuffer(marked, int(sizeof(marked) - 1), "old");
    ASSERT_GT(old, 0);
    EXPECT_EQ(documents.loadFromBuffer(broken, int(sizeof(broken) - 1), "broken"), -255);
    ASSERT_TRUE(documents.close(old));

    for (const char* name : { "Fresh", "Again" }) {
        SCOPED_TRACE(name);
        const int id = documents.create(name, 0);
        ASSERT_GT(id, 0);
        XML& xml = *documents.get(id);
        EXPECT_FALSE(xml.nodeChild()) << "no nodes of the old document";
        const std::string file = dir.file(std::string(name) + ".xml");
        ASSERT_EQ(xml.saveToFile(file.c_str()), 0);
        EXPECT_EQ(readFile(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + std::string(name) + "/>\n")
            << "no byte-order mark, no error";
        ASSERT_TRUE(documents.close(id));
    }
    // The same text without its mark: marked + 3 skips the mark's three bytes, and sizeof - 4 also
    // drops the terminating zero. It must parse after all that reuse.
    const int again = documents.loadFromBuffer(marked + 3, int(sizeof(marked) - 4), "again");
    ASSERT_GT(again, 0);
    EXPECT_EQ(documents.get(again)->getAttributeInt("a", 0), 1);
}

// The parser memory a closed document leaves for the next one stays within its bound, however the
// document came to hold more (built in memory, parsed from a text short for its many nodes, or nodes
// removed before the close), and closing every document gives it back.
TEST_F(XMLTest, ClosedDocumentsKeepParserMemoryOnlyWithinTheBound)
{
    auto dense = [](int elements) { // the shortest elements there are: 4 bytes of text, 120 in the parser
        std::string text = "<r>";
        for (int i = 0; i < elements; ++i)
            text += "<a/>";
        return text + "</r>";
    };
    // Heap use is measured from here. The small document must cost over 1 MiB but stay below
    // kSpareXMLBytes, so its parser memory is small enough to be kept.
    const int64_t before = heapInUse();
    const std::string small = dense(40000);
    int id = documents.loadFromBuffer(small.data(), int(small.size()), "small");
    ASSERT_GT(id, 0);
    const int64_t made = heapInUse() - before;
    ASSERT_GT(made, int64_t(1) << 20);
    ASSERT_LT(made, int64_t(kSpareXMLBytes));
    ASSERT_TRUE(documents.close(id));
    // More than half of it still in use after the close shows that the parser memory was kept
    // rather than freed.
    EXPECT_GT(heapInUse() - before, made / 2) << "kept for the next document";
    id = documents.loadFromBuffer(small.data(), int(small.size()), "again");
    ASSERT_GT(id, 0);
    // Loading the same text again grows the heap by under a quarter more, so the kept memory is
    // reused and not added to.
    EXPECT_LT(heapInUse() - before, made + made / 4) << "the next document reuses it";
    // close(0) closes every document, and the spare memory goes with them.
    ASSERT_TRUE(documents.close(0));
    EXPECT_LT(heapInUse() - before, made / 8) << "with every document closed nothing is kept";

    const std::string large = dense(400000); // 1.6 MB of text, 48 MB of nodes
    struct Case {
        const char* label;
        std::function<int()> make;
    };
    // Each case reaches over twice kSpareXMLBytes by a different route: a long parse, 400000 nodes
    // created one by one, or a large parse whose root is removed before the close. In each case
    // less than the bound may stay in use after the close.
    const Case cases[] = {
        { "parsed from a short text", [&] { return documents.loadFromBuffer(large.data(), int(large.size()), "x"); } },
        { "built in memory",
            [&] {
                const int doc = documents.create("x", 0);
                XML& xml = *documents.get(doc);
                // Each nodeCreate moves the cursor into the new element, so nodeParent brings it
                // back to the root for the next sibling.
                for (int i = 0; i < 400000; ++i)
                    EXPECT_TRUE(xml.nodeCreate("a") && xml.nodeParent());
                return doc;
            } },
        { "emptied before its close",
            [&] {
                const int doc = documents.loadFromBuffer(large.data(), int(large.size()), "x");
                XML& xml = *documents.get(doc);
                EXPECT_TRUE(xml.nodeFirst() && xml.nodeRemove());
                return doc;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int64_t start = heapInUse();
        id = c.make();
        ASSERT_GT(id, 0);
        ASSERT_GT(heapInUse() - start, 2 * int64_t(kSpareXMLBytes));
        ASSERT_TRUE(documents.close(id));
        EXPECT_LT(heapInUse() - start, int64_t(kSpareXMLBytes)) << "beyond the bound nothing is kept";
    }
}

// takeXMLDocument sets held to the byte count its document was given back with, or 0 for a new
// one. giveBack keeps only the larger of the spare and the returned document, and only up to
// kSpareXMLBytes inclusive. Traced here: a (100) beats b (50), so the next take is a with held
// 100.
TEST(XMLSpareDocument, TheLargerOfTwoIsKeptAndNoneBeyondTheBound)
{
    releaseSpareXMLDocument();
    size_t held = 1;
    tinyxml2::XMLDocument* a = takeXMLDocument(held);
    EXPECT_EQ(held, 0u) << "a new document";
    tinyxml2::XMLDocument* b = takeXMLDocument(held);
    giveBackXMLDocument(a, 100);
    giveBackXMLDocument(b, 50);
    EXPECT_EQ(takeXMLDocument(held), a);
    EXPECT_EQ(held, 100u);
    // One byte over the bound: a is not kept, so c comes out new with held 0.
    giveBackXMLDocument(a, kSpareXMLBytes + 1);
    tinyxml2::XMLDocument* c = takeXMLDocument(held);
    EXPECT_EQ(held, 0u) << "nothing was kept";
    giveBackXMLDocument(c, kSpareXMLBytes);
    tinyxml2::XMLDocument* d = takeXMLDocument(held);
    EXPECT_EQ(held, kSpareXMLBytes) << "kept at the bound";
    giveBackXMLDocument(d, 0);
    // After release, no spare is left, so the next take is new even though d was given back with 0
    // bytes.
    releaseSpareXMLDocument();
    giveBackXMLDocument(takeXMLDocument(held), 0);
    EXPECT_EQ(held, 0u) << "released";
    releaseSpareXMLDocument();
}

TEST_F(XMLTest, CursorMoves)
{
    XML& xml = parse(kLevel);
    EXPECT_EQ(nameAt(xml), "Level") << "a load leaves the cursor on the root";

    ASSERT_TRUE(xml.nodePointTo(3, "Level", "Layer", "Tile") == false) << "Tile is under the second Layer only";
    EXPECT_EQ(nameAt(xml), "Level") << "a failed path leaves the cursor";
    ASSERT_TRUE(xml.nodePointTo(2, "Level", "Objects"));
    EXPECT_EQ(nameAt(xml), "Objects");
    // A path of depth 0 is refused.
    EXPECT_FALSE(xml.nodePointTo(0, "Level"));

    ASSERT_TRUE(xml.nodePointTo(2, "Level", "Layer"));
    EXPECT_EQ(xml.getAttributeString("name", ""), "ground");
    ASSERT_TRUE(xml.nodeNext()) << "the comment is skipped";
    EXPECT_EQ(xml.getAttributeString("name", ""), "sky");
    EXPECT_FALSE(xml.nodePrev()) << "a comment right before stops nodePrev";
    ASSERT_TRUE(xml.nodeChild());
    EXPECT_EQ(nameAt(xml), "Tile");
    EXPECT_FALSE(xml.nodeChild());
    ASSERT_TRUE(xml.nodeParent());
    ASSERT_TRUE(xml.nodeNext());
    EXPECT_EQ(nameAt(xml), "Objects");
    ASSERT_TRUE(xml.nodePrev());
    EXPECT_EQ(xml.getAttributeString("name", ""), "sky");
    // From "sky", the first nodeNext reaches Objects and the second finds no sibling. The cursor
    // stays on Objects, so the nodeParent that follows lands on the root.
    EXPECT_FALSE(xml.nodeNext() && xml.nodeNext());
    ASSERT_TRUE(xml.nodeParent());
    EXPECT_FALSE(xml.nodeParent()) << "no element above the root";

    ASSERT_TRUE(xml.nodeChild());
    // The stored position is the first Layer, "ground". After nodeFirst moves to the first
    // sibling, nodeRestore returns to it.
    ASSERT_TRUE(xml.nodeStore());
    ASSERT_TRUE(xml.nodeFirst());
    ASSERT_TRUE(xml.nodeRestore());
    EXPECT_EQ(xml.getAttributeString("name", ""), "ground");

    // A count of 1 with a null name gives a null cursor. From there every move, store and restore
    // fails.
    ASSERT_TRUE(xml.nodePointTo(1, nullptr));
    EXPECT_FALSE(xml.nodeNext());
    EXPECT_FALSE(xml.nodeStore());
    EXPECT_FALSE(xml.nodeRestore()) << "a null cursor restores nothing";
    EXPECT_EQ(nameAt(xml), "<none>");
}

TEST_F(XMLTest, NodeRemoveKeepsTheDocumentAndForgetsDeletedPositions)
{
    XML& xml = parse(kLevel);
    ASSERT_TRUE(xml.nodePointTo(2, "Level", "Layer") && xml.nodeNext() && xml.nodeChild());
    ASSERT_TRUE(xml.nodeStore()); // Tile, inside the sky layer
    ASSERT_TRUE(xml.nodeParent());
    ASSERT_TRUE(xml.nodeRemove()); // the sky layer and its tile
    EXPECT_EQ(nameAt(xml), "Level");
    EXPECT_FALSE(xml.nodeRestore()) << "the stored position was inside the removed part";

    ASSERT_TRUE(xml.nodeChild());
    ASSERT_TRUE(xml.nodeStore()); // ground layer, kept
    ASSERT_TRUE(xml.nodeNext());
    ASSERT_TRUE(xml.nodeRemove()); // Objects
    // Removing a node other than the stored one leaves the stored position valid.
    ASSERT_TRUE(xml.nodeRestore());
    EXPECT_EQ(xml.getAttributeString("name", ""), "ground");

    ASSERT_TRUE(xml.nodeFirst());
    ASSERT_TRUE(xml.nodeRemove()) << "the root itself";
    EXPECT_EQ(nameAt(xml), "<none>") << "the cursor is the document now";
    EXPECT_FALSE(xml.nodeRemove()) << "the document is never removed";
    EXPECT_FALSE(xml.nodeFirst());
    ASSERT_TRUE(xml.nodePointTo(1, nullptr));
    EXPECT_FALSE(xml.nodeRemove()) << "nor a null cursor";

    // a new root can be made at the top level again
    XML& other = parse(kLevel, "other");
    ASSERT_TRUE(other.nodeRemove());
    ASSERT_TRUE(other.nodeCreate("Fresh"));
    ASSERT_TRUE(other.nodeFirst());
    EXPECT_EQ(nameAt(other), "Fresh");
}

TEST_F(XMLTest, AttributesOfEveryKind)
{
    documents.create("doc", 0);
    XML& xml = *documents.get(0);
    // The '&' and '<' must survive the set and get unchanged, whatever escaping happens when the
    // document is written.
    ASSERT_TRUE(xml.setAttributeString("s", "text & <more>"));
    ASSERT_TRUE(xml.setAttributeInt("i", -42));
    // 4000000000 is above INT_MAX, so only the unsigned pair holds it.
    ASSERT_TRUE(xml.setAttributeUint("u", 4000000000u));
    ASSERT_TRUE(xml.setAttributeFloat("f", 0.1f));
    ASSERT_TRUE(xml.setAttributeBool("b", true));
    EXPECT_EQ(xml.getAttributeString("s", ""), "text & <more>");
    EXPECT_EQ(xml.getAttributeInt("i", 0), -42);
    EXPECT_EQ(xml.getAttributeUint("u", 0), 4000000000u);
    // Read back as a string, the float shows its short form "0.1" and the bool shows "true".
    EXPECT_EQ(xml.getAttributeString("f", ""), "0.1");
    EXPECT_FLOAT_EQ(xml.getAttributeFloat("f", 0), 0.1f);
    EXPECT_EQ(xml.getAttributeString("b", ""), "true");
    EXPECT_TRUE(xml.hasAttribute("i"));
    ASSERT_TRUE(xml.removeAttribute("i"));
    EXPECT_FALSE(xml.hasAttribute("i"));
    // Removing an attribute that never existed still reports success.
    EXPECT_TRUE(xml.removeAttribute("never there"));
    EXPECT_EQ(xml.getAttributeInt("i", 9), 9);

    struct Case {
        const char* text;
        int asInt;
        bool asBool;
    };
    // getAttributeInt reads hex with "0x" and leading digits ("12abc" gives 12), and falls back to
    // -7 when no number starts the text. Each bool read is given the opposite of the expected
    // value as its default. A match therefore proves the text was read: "1", "YES" and "True" read
    // as true, while "0x1F", "12abc", "c1", "2" and "no" read as false.
    const Case cases[] = {
        { "0x1F", 31, false },
        { "12abc", 12, false },
        { "c1", -7, false },
        { "1", 1, true },
        { "YES", -7, true },
        { "True", -7, true },
        { "2", 2, false },
        { "no", -7, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(xml.setAttributeString("v", c.text));
        EXPECT_EQ(xml.getAttributeInt("v", -7), c.asInt);
        EXPECT_EQ(xml.getAttributeBool("v", !c.asBool), c.asBool);
    }
    EXPECT_TRUE(xml.getAttributeBool("missing", true));
    EXPECT_FALSE(xml.getAttributeBool("missing", false));
    EXPECT_FLOAT_EQ(xml.getAttributeFloat("missing", 2.5f), 2.5f);

    // With a null cursor, setters fail and getters return their default.
    ASSERT_TRUE(xml.nodePointTo(1, nullptr));
    EXPECT_FALSE(xml.setAttributeInt("i", 1)) << "no element under the cursor";
    EXPECT_EQ(xml.getAttributeString("s", "def"), "def");
}

TEST_F(XMLTest, TextAndComments)
{
    documents.create("doc", 0);
    XML& xml = *documents.get(0);
    string text;
    // A newly created root has no text yet.
    EXPECT_FALSE(xml.getText(text));
    ASSERT_TRUE(xml.setText("hello"));
    ASSERT_TRUE(xml.getText(text));
    EXPECT_EQ(text, "hello");
    ASSERT_TRUE(xml.setComment("note"));
    EXPECT_FALSE(xml.getText(text)) << "the first child is the comment now";
    ASSERT_TRUE(xml.getComment(text));
    EXPECT_EQ(text, "note");
    ASSERT_TRUE(xml.removeComment());
    EXPECT_FALSE(xml.getComment(text));
    ASSERT_TRUE(xml.getText(text));
    ASSERT_TRUE(xml.removeText());
    // After removeText, getText still succeeds and gives an empty string rather than failing.
    ASSERT_TRUE(xml.getText(text));
    EXPECT_EQ(text, "");

    ASSERT_TRUE(xml.nodeCreate("child"));
    ASSERT_TRUE(xml.nodeRename("renamed"));
    EXPECT_EQ(nameAt(xml), "renamed");
    EXPECT_FALSE(xml.nodeRename("")) << "an element needs a name";
    // Sets a null cursor; with no element, text and comment calls fail.
    ASSERT_TRUE(xml.nodePointTo(1, nullptr));
    EXPECT_FALSE(xml.setText("x"));
    EXPECT_FALSE(xml.setComment("x")) << "no cursor";
    EXPECT_FALSE(xml.getComment(text));
}

TEST_F(XMLTest, FilesRoundTripAndExtensionsFollowTheirRule)
{
    XML& xml = parse(kLevel);
    struct Case {
        const char* given;
        const char* written;
    };
    // Backslashes become slashes. Lower-case ".tmx" and ".tsx" are kept as given, while ".TMX" in
    // upper case and any other extension get ".xml" appended.
    const Case cases[] = {
        { "maps\\a.tmx", "maps/a.tmx" },
        { "maps/b.TMX", "maps/b.TMX.xml" },
        { "maps/c.txt", "maps/c.txt.xml" },
        { "d.tsx", "d.tsx" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(xml.saveToFile(dir.file(c.given).c_str()), 0);
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.written)));
    }
    EXPECT_EQ(xml.saveToFile(""), -511);
    // An empty path gives -511. A path that cannot be created gives -767.
    EXPECT_EQ(xml.saveToFile("/proc/no/such/place.xml"), -767);

    const int id = documents.loadFromFile(dir.file("maps/a.tmx").c_str());
    ASSERT_GT(id, 0);
    XML& back = *documents.get(id);
    EXPECT_EQ(back.getName(), "a") << "named after the file";
    ASSERT_TRUE(back.nodePointTo(2, "Level", "Layer"));
    ASSERT_TRUE(back.nodeNext());
    ASSERT_TRUE(back.nodeChild());
    EXPECT_EQ(back.getAttributeInt("id", 0), 7);

    // The name "a", taken by the document loaded just above, is in use, so this load is refused
    // with -255.
    EXPECT_EQ(documents.loadFromFile(dir.file("d.tsx").c_str(), "a"), -255) << "name in use";
    writeFile(dir.file("broken.xml"), "<Level><open></Level>");
    EXPECT_EQ(documents.loadFromFile(dir.file("broken.xml").c_str()), -255);
    // A missing file fails with -255, like a parse error. An empty path fails with -511.
    EXPECT_EQ(documents.loadFromFile(dir.file("absent.xml").c_str()), -255);
    EXPECT_EQ(documents.loadFromFile(""), -511);
    // Devices, pipes and folders are no documents: refused at once, never read or waited on.
    ASSERT_EQ(mkfifo(dir.file("pipe.xml").c_str(), 0600), 0);
    for (const std::string& special : { std::string("/dev/zero"), dir.file("pipe.xml"), dir.file("maps") }) {
        SCOPED_TRACE(special);
        EXPECT_EQ(documents.loadFromFile(special.c_str()), -255);
    }
    // Only the parsed "level" document and the "a" loaded from maps/a.tmx remain open.
    EXPECT_EQ(documents.getCount(), 2) << "failed loads leave no document";
}

TEST_F(XMLTest, BuffersAcceptReservedNames)
{
    const char text[] = "<Font size=\"10\"/>";
    // create refuses names starting with '@', but loadFromBuffer accepts them and keeps the whole
    // name.
    const int id = documents.loadFromBuffer(text, int(sizeof(text) - 1), "@tvz/font/layout");
    ASSERT_GT(id, 0);
    EXPECT_EQ(documents.get(id)->getName(), "@tvz/font/layout");
    EXPECT_EQ(documents.get(id)->getAttributeInt("size", 0), 10);
    // A null buffer or a zero length gives -510 before any parsing.
    EXPECT_EQ(documents.loadFromBuffer(nullptr, 4, "x"), -510);
    EXPECT_EQ(documents.loadFromBuffer(text, 0, "x"), -510);
    // The first five bytes, "<Font", are an unfinished tag, so the parse fails.
    EXPECT_EQ(documents.loadFromBuffer(text, 5, "cut"), -255) << "parse error";
    EXPECT_EQ(documents.getCount(), 1);
}

TEST_F(XMLTest, ElementsNestOnlyAsDeepAsTheReaderReads)
{
    ASSERT_GT(documents.create("Deep", 0), 0);
    XML& xml = *documents.get(0);
    int depth = 1; // the root
    while (depth < 10000 && xml.nodeCreate("n"))
        ++depth;
    // The root plus 97 nested "n" elements: nodeCreate stops at 98 levels. The 10000 cap only ends
    // the loop if no limit existed.
    EXPECT_EQ(depth, 98);
    EXPECT_FALSE(xml.nodeCreate("n")) << "still refused at the limit";
    ASSERT_EQ(xml.saveToFile(dir.file("deep.xml").c_str()), 0);
    const int back = documents.loadFromFile(dir.file("deep.xml").c_str());
    ASSERT_GT(back, 0) << "the deepest document made loads back";

    // One level more is what the reader refuses.
    std::string deeper;
    // depth + 1 levels, which is 99 nested "n" elements, one more than creation allows.
    for (int i = 0; i <= depth; ++i)
        deeper += "<n>";
    for (int i = 0; i <= depth; ++i)
        deeper += "</n>";
    EXPECT_EQ(documents.loadFromBuffer(deeper.data(), int(deeper.size()), "deeper"), -255);
    // Going back up, creation works again.
    ASSERT_TRUE(xml.nodeParent());
    // After nodeParent the cursor is at level 97, so one more child brings the depth back to 98,
    // within the limit.
    EXPECT_TRUE(xml.nodeCreate("n"));
}

TEST_F(XMLTest, ElementsWithTooManyAttributesAreRefusedBeforeParsing)
{
    // Quoted values may hold "=" and ">"; comments, declarations and CDATA are not tags.
    auto element = [](int attributes) {
        std::string text = "<?xml version=\"1.0\"?><!-- a=1 b=2 --><Map><![CDATA[ x=1 ]]><Big";
        for (int i = 0; i < attributes; ++i)
            text += " a" + std::to_string(i) + (i % 2 ? "='x=y>z'" : "=\"1\"");
        return text + "/></Map>";
    };
    // 1024 attributes is at the limit and loads. 1025 and 100000 are over it and must be refused.
    const std::string atLimit = element(1024);
    const std::string overLimit = element(1025);
    const std::string huge = element(100000);
    writeFile(dir.file("at.xml"), atLimit);
    writeFile(dir.file("over.xml"), overLimit);

    const int fine = documents.loadFromBuffer(atLimit.data(), int(atLimit.size()), "at");
    ASSERT_GT(fine, 0);
    ASSERT_TRUE(documents.get(fine)->nodeChild());
    // a1023 is the last of the 1024 attributes, and odd, so its quoted value keeps its '=' and
    // '>'.
    EXPECT_EQ(documents.get(fine)->getAttributeString("a1023", ""), "x=y>z");
    EXPECT_GT(documents.loadFromFile(dir.file("at.xml").c_str(), "at-file"), 0);
    EXPECT_EQ(documents.loadFromBuffer(overLimit.data(), int(overLimit.size()), "over"), -255);
    EXPECT_EQ(documents.loadFromBuffer(huge.data(), int(huge.size()), "huge"), -255);
    EXPECT_EQ(documents.loadFromFile(dir.file("over.xml").c_str()), -255);
    // The parser ends a declaration at its first ">": a quote inside it hides nothing after it.
    const std::string hidden = "<!x '>" + element(1025).substr(std::string("<?xml version=\"1.0\"?>").size());
    // The "<!x" declaration ends at its first '>', so Big's 1025 attributes after it are counted
    // and the text is refused.
    EXPECT_EQ(documents.loadFromBuffer(hidden.data(), int(hidden.size()), "hidden"), -255);
    const std::string shown = "<!x '>" + element(2).substr(std::string("<?xml version=\"1.0\"?>").size());
    EXPECT_GT(documents.loadFromBuffer(shown.data(), int(shown.size()), "shown"), 0) << "the parser reads it";
    // Three documents are open: "at", "at-file" and "shown".
    EXPECT_EQ(documents.getCount(), 3);
}

// A file is checked in the pieces it is read in: wherever the text is cut, the verdict is the one
// for the whole text.
// The attributes of a start tag one past the limit: " a0='1' a1='1' ...".
std::string attributesPastTheLimit()
{
    std::string many;
    // Produces kMaxXMLAttributes + 1 attributes, a0 through aN, each 7 bytes long for indices 0 to
    // 9.
    for (int i = 0; i <= int(kMaxXMLAttributes); ++i)
        many += " a" + std::to_string(i) + "='1'";
    return many;
}

// Each text is fed in three ways: whole, one byte at a time, and in two pieces cut at every
// offset. All three must give the same verdict. feed returns the verdict so far, and withinLimit
// reads it after the last byte.
TEST(XMLAttributeCounter, EveryCutGivesTheVerdictOfTheWholeText)
{
    const std::string many = attributesPastTheLimit();
    const std::string big = "<Big" + many + "/>";
    struct Case {
        const char* label;
        std::string text;
        bool within;
    };
    // many.substr(21) drops " a0='1' a1='1' a2='1'" (7 bytes each). With q and r that leaves
    // exactly kMaxXMLAttributes. "<![CDAT " is not CDATA but a declaration, which runs up to Big's
    // "/>".
    const Case cases[] = {
        { "a start tag", "<Map>" + big + "</Map>", false },
        // Two attributes for the first three: at the limit, unless a quoted "=" or ">" were taken for markup.
        { "quoted = and >", "<Map><Big q='=>' r=\"'=\"" + many.substr(21) + "/></Map>", true },
        { "in a comment", "<Map><!--" + big + "--></Map>", true },
        { "after a comment closed at once", "<Map><!-->" + big + "</Map>", false },
        { "in a CDATA section", "<Map><![CDATA[" + big + "]]></Map>", true },
        { "in a processing instruction", "<?pi " + big + " ?><Map/>", true },
        { "after a declaration holding a quote", "<!x '>" + big, false },
        { "in a declaration that is almost CDATA", "<Map><![CDAT " + big + "</Map>", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t n = c.text.size();
        XMLAttributeCounter whole;
        EXPECT_EQ(whole.feed(c.text.data(), n), c.within);
        XMLAttributeCounter bytes;
        for (size_t i = 0; i < n; ++i)
            bytes.feed(c.text.data() + i, 1);
        EXPECT_EQ(bytes.withinLimit(), c.within);
        // The cut moves by 1 within 40 bytes of either end and by 97 in between.
        for (size_t cut = 0; cut <= n; cut += cut < 40 || cut > n - 40 ? 1 : 97) {
            XMLAttributeCounter pieces;
            pieces.feed(c.text.data(), cut);
            EXPECT_EQ(pieces.feed(c.text.data() + cut, n - cut), c.within) << "cut at " << cut;
        }
    }
}

TEST_F(XMLTest, FilesAreCheckedAcrossThePiecesTheyAreReadIn)
{
    const std::string many = attributesPastTheLimit();
    // The markup begins a few bytes before 64 KiB and again before 128 KiB into the file.
    auto file = [&](const std::string& markup) {
        std::string text = "<Map>";
        for (const size_t mark : { size_t(65536 - 3), size_t(131072 - 7) }) {
            // Pads with spaces up to each mark, so the markup starts at 65533 and 131065 and
            // crosses the 64 KiB and 128 KiB points.
            text.append(mark - text.size(), ' ');
            text += markup;
        }
        return text + "</Map>";
    };
    struct Case {
        const char* label;
        std::string markup;
        int elements; // under the root; -1: refused
    };
    const Case cases[] = {
        { "comments", "<!--<Big" + many + "/>-->", 0 },
        { "CDATA sections", "<![CDATA[<Big" + many + "/>]]>", 0 },
        { "small elements", "<Small a='1' b=\"2\"/>", 2 },
        { "an element past the limit", "<Big" + many + "/>", -1 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("pieces" + std::to_string(n++) + ".xml");
        writeFile(path, file(c.markup));
        const int id = documents.loadFromFile(path.c_str());
        if (c.elements < 0) {
            EXPECT_EQ(id, -255);
            continue;
        }
        ASSERT_GT(id, 0);
        XML& xml = *documents.get(id);
        // Counts the elements under the root by walking siblings. Comments and CDATA are not
        // elements, so those files count 0; the small element appears twice.
        int elements = xml.nodeChild() ? 1 : 0;
        while (elements > 0 && xml.nodeNext())
            ++elements;
        EXPECT_EQ(elements, c.elements);
    }
    // A file the parser would take minutes over is refused as quickly as the buffer was.
    std::string huge = "<Map><Big";
    for (int i = 0; i < 100000; ++i)
        huge += " a" + std::to_string(i) + "='1'";
    writeFile(dir.file("huge.xml"), huge + "/></Map>");
    // 100000 attributes in one tag, well past the limit: refused with -255 like the buffer case.
    EXPECT_EQ(documents.loadFromFile(dir.file("huge.xml").c_str()), -255);
}

TEST_F(XMLTest, RenameAndClose)
{
    const int a = documents.create("a", 0);
    const int b = documents.create("b", 0);
    // Renaming a document to its own name succeeds. Taking another open document's name gives
    // -246, "#x" gives -502, and an id that is not open gives -1782.
    EXPECT_EQ(documents.setName(a, "a"), 0);
    EXPECT_EQ(documents.setName(a, "b"), -246);
    EXPECT_EQ(documents.setName(a, "#x"), -502);
    EXPECT_EQ(documents.setName(12345, "c"), -1782);
    EXPECT_EQ(documents.setName(a, "c"), 0);
    EXPECT_EQ(documents.get(a)->getName(), "c");
    // close(-1) and a second close of b both fail. close(0) closes whatever is left and then fails
    // once none remain.
    EXPECT_FALSE(documents.close(-1));
    EXPECT_TRUE(documents.close(b));
    EXPECT_FALSE(documents.close(b));
    EXPECT_TRUE(documents.close(0));
    EXPECT_FALSE(documents.close(0));
}

} // namespace
} // namespace TvzTest
