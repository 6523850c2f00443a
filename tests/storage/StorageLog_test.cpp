// What the archive and XML managers write to the default log: their reports and the warning about
// objects left open at shut-down.
#include "Archive.h"
#include "Log.h"
#include "Main.h"
#include "XML.h"

#include "support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace TvzTest {
namespace {

using namespace Tolvanex;

// Brings up the engine, sends the default log to a file, runs archive and document work, shuts
// down, then reads the file back. Each expected line is looked for on its own with find, so the
// order of lines in the log is not checked, only that each one is there.
TEST(StorageLog, ReportsAndLeftOpenWarnings)
{
    TempDir dir;
    const std::string logFile = dir.file("engine.log");
    Main* engine = Main::Instance();
    // Log 0 is the default log the managers write to. LL_INFO is needed because the info reports
    // checked below are written at that level.
    ASSERT_TRUE(engine->ILogMgr()->get(0)->init("storage", LL_INFO, LM_FILE, logFile.c_str()));
    ArchiveMgr& archives = *engine->IArchiveMgr();
    XMLMgr& documents = *engine->IXMLMgr();

    const std::string pack = dir.file("pack.cdc");
    const int id = archives.create(pack.c_str(), 0);
    ASSERT_GT(id, 0);
    // Loading a path that create already opened returns the same id, so the archive is held twice;
    // the "RefCount: 2" line below comes from this.
    ASSERT_EQ(archives.load(pack.c_str()), id);
    Archive::Block block;
    std::snprintf(block.name, sizeof(block.name), "level");
    std::snprintf(block.tag, sizeof(block.tag), "TVZ_FILE");
    block.data = const_cast<char*>("0123456789");
    block.length = 10;
    ASSERT_EQ(archives.get(id)->blockAdd(block), 0);
    ASSERT_TRUE(archives.info(0));
    const int config = documents.create("Config", 0);
    ASSERT_GT(config, 0);
    // Stores the "Config" document as a block named "Stored" in the archive. The load that follows
    // is the source for the "Stored (pack)" line in the XML report.
    ASSERT_EQ(documents.get(config)->save(id, "Stored"), 0);
    const int stored = documents.load(id, "Stored");
    ASSERT_GT(stored, 0);
    ASSERT_TRUE(documents.info(0));
    // Only the loaded copy is closed, so exactly one archive and one document ("Config") stay
    // open. That is why each manager's left-open warning counts 1.
    documents.close(stored);
    const std::string absent = dir.file("absent.xml");
    EXPECT_LT(documents.loadFromFile(absent.c_str()), 0);
    Main::Terminate(); // the archive and the document are still open

    // The log is read only after Terminate, because the left-open warnings are written during
    // shut-down.
    const std::string log = readFile(logFile);
    const std::string expected[] = {
        "\n[Archive Manager] Info:\n",
        "|  Total unique elements opened: 1\n",
        "|  Shared elements: opened 1 and closed 0\n",
        "- CDC id 0x2000000 '" + pack + "':\n",
        "Used/Max blocks: 1/128 - Defragmentation: 0.00% \n",
        "RefCount: 2\n",
        "Read-only mode: 'no'\n",
        "\n[XML Manager] Info:\n",
        "|  Maximum elements opened : 2\n",
        "- XML id 0x8000000 'Config':\n",
        "Source '(created in memory)'\n",
        "Source 'Stored (" + pack + ")'\n",
        "[ArchiveMgr] Warning: your application has left 1 elements opened.\n",
        "[XMLMgr] Warning: your application has left 1 elements opened.\n",
        "[XMLMgr] Error: couldn't parse '" + absent + "' XML (XML_ERROR_FILE_NOT_FOUND).\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(log.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << log;
}

} // namespace
} // namespace TvzTest
