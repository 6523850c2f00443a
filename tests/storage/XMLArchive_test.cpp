// XML documents stored as "TVZ_XML" blocks, through the engine's own archive manager.
#include "Archive.h"
#include "Main.h"
#include "XML.h"

#include "support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace TvzTest {
namespace {

using namespace Tolvanex;

// Each test works on the engine's singleton managers. TearDown closes every document and then
// every archive (close(0)), so that an assertion failing partway still leaves nothing open when
// Terminate runs.
class XMLArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = Main::Instance();
        archives = engine->IArchiveMgr();
        documents = engine->IXMLMgr();
    }
    void TearDown() override
    {
        documents->close(0);
        archives->close(0);
        Main::Terminate();
    }
    // Converts the temporary file path into the engine's own string type, which the manager calls
    // take.
    string path(const char* name) const { return dir.file(name).c_str(); }

    TempDir dir;
    Main* engine = nullptr;
    ArchiveMgr* archives = nullptr;
    XMLMgr* documents = nullptr;
};

TEST_F(XMLArchiveTest, BlocksRoundTripAndUnchangedDocumentsAreNotRewritten)
{
    const int archive = archives->create(path("pack"), 0);
    ASSERT_GT(archive, 0);
    const int id = documents->create("Level", 0);
    XML& xml = *documents->get(id);
    ASSERT_TRUE(xml.nodeCreate("Layer"));
    ASSERT_TRUE(xml.setAttributeFloat("parallax", 0.5f));
    // The save succeeds with the archive id returned by create.
    ASSERT_EQ(xml.save(archive, ""), 0) << "an empty name takes the document's";
    // An archive id that is not open gives -1791. load returns the same code below, both for an
    // unknown archive and for a block that is missing.
    EXPECT_EQ(xml.save(12345, "x"), -1791);
    Archive::Block first;
    std::strcpy(first.name, "Level");
    std::strcpy(first.tag, "TVZ_XML");
    // blockSearch finds the block by name and tag and fills first with its stored fields, such as
    // mode and hash. ABS_ZLIB shows the document text was stored compressed.
    ASSERT_GE(archives->get(archive)->blockSearch(first), 0);
    EXPECT_EQ(first.mode, ABS_ZLIB);

    const std::string file = archives->get(archive)->getName().c_str();
    // The whole archive file is read before and after an identical save. Equal bytes prove that
    // the unchanged document caused no write at all.
    const std::string before = readFile(file);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(xml.save(archive, "Level"), 0);
    EXPECT_EQ(readFile(file), before) << "unchanged: not a byte written";
    ASSERT_TRUE(xml.setAttributeInt("z", 3));
    ASSERT_EQ(xml.save(archive, "Level"), 0);
    // second starts as a copy of first so that it carries the same name and tag into the search.
    // It then receives the fields of the block now stored.
    Archive::Block second = first;
    ASSERT_GE(archives->get(archive)->blockSearch(second), 0);
    EXPECT_NE(second.hash, first.hash) << "a changed document replaces the block";

    EXPECT_TRUE(documents->exist(archive, "Level"));
    EXPECT_FALSE(documents->exist(archive, "Other"));
    EXPECT_EQ(documents->load(archive, "Level"), -255) << "a document of that name is open";
    documents->close(id);
    const int back = documents->load(archive, "Level");
    ASSERT_GT(back, 0);
    XML& loaded = *documents->get(back);
    ASSERT_TRUE(loaded.nodePointTo(2, "Level", "Layer"));
    EXPECT_FLOAT_EQ(loaded.getAttributeFloat("parallax", 0), 0.5f);
    EXPECT_EQ(loaded.getAttributeInt("z", 0), 3);

    // -246 while the loaded document is still open. Removing its block is refused until the
    // document is closed.
    EXPECT_EQ(documents->remove(archive, "Level"), -246);
    documents->close(back);
    EXPECT_EQ(documents->remove(archive, "Level"), 0);
    EXPECT_FALSE(documents->exist(archive, "Level"));
    EXPECT_EQ(documents->load(archive, "Level"), -1791) << "the deleted block is not found";
    EXPECT_EQ(documents->load(12345, "Level"), -1791);
}

TEST_F(XMLArchiveTest, SavingByPathOpensCreatesAndClosesTheArchive)
{
    const int id = documents->create("Config", 0);
    XML& xml = *documents->get(id);
    // The path has no extension; the exist calls below find "settings.cdc", so the save adds
    // ".cdc". getCount returning 0 afterwards shows the save opens or creates the archive and then
    // closes it again.
    ASSERT_EQ(xml.save(path("settings"), "first"), 0);
    ASSERT_EQ(xml.save(path("settings"), "second"), 0) << "the second save finds settings.cdc";
    EXPECT_EQ(archives->getCount(), 0) << "closed again";
    EXPECT_TRUE(documents->exist(path("settings.cdc"), "first"));
    EXPECT_TRUE(documents->exist(path("settings.cdc"), "second"));
    EXPECT_FALSE(documents->exist(path("absent.cdc"), "first"));

    // A load by path also opens the archive only for the call. The loaded document's root is named
    // after the saved document, "Config", not after the block name "second".
    const int loaded = documents->load(path("settings.cdc"), "second");
    ASSERT_GT(loaded, 0);
    string name;
    ASSERT_TRUE(documents->get(loaded)->nodeGetName(name));
    EXPECT_EQ(name, "Config");
    EXPECT_EQ(archives->getCount(), 0);
    // An empty archive path gives -511 on both save and load.
    EXPECT_EQ(xml.save("", "x"), -511);
    EXPECT_EQ(documents->load("", "x"), -511);
}

TEST_F(XMLArchiveTest, TheNameASaveWasGivenLoadsItBack)
{
    const int id = documents->create("Config", 0);
    ASSERT_EQ(documents->get(id)->save(path("pack"), "level"), 0);
    EXPECT_TRUE(documents->exist(path("pack"), "level")) << "\"pack\" names the pack.cdc the save wrote";
    EXPECT_FALSE(documents->exist(path("pack"), "other"));
    const int loaded = documents->load(path("pack"), "level");
    ASSERT_GT(loaded, 0);
    EXPECT_EQ(archives->getCount(), 0);

    // A file that exists under the given name is still opened as given.
    TvzTest::writeFile(dir.file("plain"), "not an archive");
    // "plain" exists under its own name, so it is not replaced with "plain.cdc". It is not an
    // archive, so the load fails with a negative code.
    EXPECT_LT(documents->load(path("plain"), "level"), 0);
}

TEST_F(XMLArchiveTest, DamagedBlockTextIsAParseError)
{
    const int archive = archives->create(path("bad"), 0);
    const std::string text = "<Level><unclosed></Level>";
    // The block text has an unclosed element and is stored straight from the string. Loading it
    // must fail like any parse error, with -255, and leave no document open.
    Archive::Block block;
    std::strcpy(block.name, "broken");
    std::strcpy(block.tag, "TVZ_XML");
    block.data = const_cast<char*>(text.data());
    block.length = uint32_t(text.size());
    ASSERT_EQ(archives->get(archive)->blockAdd(block), 0);
    EXPECT_EQ(documents->load(archive, "broken"), -255);
    EXPECT_EQ(documents->getCount(), 0);
}

} // namespace
} // namespace TvzTest
