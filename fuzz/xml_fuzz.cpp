// Fuzzes XML documents from memory: the checks before parsing, the parser, then a walk over every
// element and attribute with the cursor, an edit, and a save of what was read, read once more.
#include "FuzzTempDir.h"
#include "XML.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace Tolvanex;

namespace {

// Visits the subtree under the cursor, depth first, reading what each element holds.
void walk(XML& xml, int depth)
{
    string name;
    if (!xml.nodeGetName(name) || depth > 200)
        return;
    (void)xml.getAttributeString("name", "");
    (void)xml.getAttributeInt("id", 0);
    (void)xml.getAttributeFloat("x", 0.0f);
    (void)xml.getAttributeBool("visible", false);
    if (xml.nodeChild()) {
        do
            walk(xml, depth + 1);
        while (xml.nodeNext());
        xml.nodeParent();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static XMLMgr* documents = new XMLMgr();
    static const std::string saved = TvzFuzz::tempFile("saved.xml");
    if (size > (1u << 20))
        return 0;
    const int id = documents->loadFromBuffer(data, int(size), "fuzz");
    if (id < 0)
        return 0;
    XML& xml = *documents->get(id);
    walk(xml, 0);
    if (xml.nodeCreate("added") && xml.setAttributeInt("n", 1))
        xml.removeAttribute("n");
    // The parser takes some text it never writes back the same way (text around the root), so a
    // saved document is read again, but not required to load.
    if (xml.saveToFile(saved.c_str()) == 0) {
        const int back = documents->loadFromFile(saved.c_str(), "back");
        if (back > 0)
            documents->close(back);
    }
    documents->close(id);
    return 0;
}
