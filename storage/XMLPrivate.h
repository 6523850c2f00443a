// What an XML document keeps: the tinyxml2 document and its cursor. Readers inside the library that
// walk many attributes of one element may read the element at the cursor directly.
#pragma once
#include "CMemoryManager.h"
#include "XML.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <tinyxml2.h>

namespace Tolvanex {

// The most attributes one element may carry. Documents with more are refused before parsing: the
// parser's check for repeated attributes takes time in the square of their number.
constexpr size_t kMaxXMLAttributes = 1024;

// Whether no start tag of a text carries more than kMaxXMLAttributes attributes, told from the text
// as it passes in pieces of any size (a file is checked while it is read for the parser). Counts the
// "=" outside quoted values of each start tag; comments, CDATA sections, declarations and processing
// instructions are skipped where the parser skips them. Text the parser refuses anyway may be
// counted loosely.
class XMLAttributeCounter
{
public:
    // Takes the next `size` bytes of the text; false once a start tag has had too many attributes.
    bool feed(const char* data, size_t size);
    bool withinLimit() const { return !m_over; }

private:
    enum eState : uint8_t { IN_TEXT, IN_OPENER, IN_SKIPPED, IN_TAG };
    void take(char c); // one byte in any state but IN_TEXT
    void decideOpener();

    eState m_state = IN_TEXT;
    bool m_over = false;
    char m_opener[9] = {}; // "<" and what follows, until the kind of markup is known
    unsigned m_openerLength = 0;
    const char* m_closing = ""; // what ends the skipped markup
    unsigned m_closingLength = 0;
    char m_recent[2] = {}; // the last bytes of the skipped markup, for a closing split between pieces
    unsigned m_recentCount = 0;
    char m_quote = 0; // inside a start tag: the quote of the value being read
    size_t m_attributes = 0;
};

// A parsed document is made of many small nodes that tinyxml2 takes in blocks and keeps until the
// document is destroyed. One emptied document of a closed XML is kept for the next XML made, so that
// documents loaded one after another reuse those blocks instead of mapping fresh pages each time.
// tinyxml2 does not say how much its blocks hold, and its memory is not in the memory report, so it is
// told from the nodes: those a document has when it is closed plus those removed from it before, at
// the size of each kind (xmlNodeBytes, xmlBlockBytes). Only a document whose blocks hold at most
// kSpareXMLBytes is kept, and none after a failed parse (whose nodes are gone uncounted); closing
// every document (XMLMgr::close(0)) and the manager's end destroy the kept one.
// Game thread only, as documents are.
constexpr size_t kSpareXMLBytes = size_t(16) << 20;
// Marks a document whose blocks cannot be told: it is never kept.
constexpr size_t kUnknownXMLBytes = SIZE_MAX;
// The kept document, emptied, or a new one; `blockBytes` receives what the kept one's blocks hold
// (0 for a new one).
tinyxml2::XMLDocument* takeXMLDocument(size_t& blockBytes);
// Empties and keeps `doc`, whose blocks hold `blockBytes`, for the next XML, or destroys it (or the one
// kept before, whichever holds less).
void giveBackXMLDocument(tinyxml2::XMLDocument* doc, size_t blockBytes);
// Destroys the kept document.
void releaseSpareXMLDocument();
// The bytes of the nodes `node` and everything below it are (attributes included), at the size of
// each kind; the walk ends early, with a figure above `limit`, once that is passed.
size_t xmlNodeBytes(const tinyxml2::XMLNode& node, size_t limit);
// What tinyxml2's blocks hold for nodes of `nodeBytes` bytes, at most.
size_t xmlBlockBytes(size_t nodeBytes);

class XML::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t objectId, const string& objectName)
        : PIMPL_O(objectId, objectName)
        , doc(takeXMLDocument(keptBytes))
    {
    }
    ~PIMPL() override
    {
        // The blocks hold at most the nodes there are now plus those removed, and never less than they
        // did when this document was taken.
        size_t bytes = kUnknownXMLBytes;
        if (removedBytes <= kSpareXMLBytes)
            bytes
                = std::max(keptBytes, xmlBlockBytes(removedBytes + xmlNodeBytes(*doc, kSpareXMLBytes - removedBytes)));
        giveBackXMLDocument(doc, bytes);
    }
    // Counts the bytes of nodes about to be removed (their room stays in the blocks); past the bound
    // the figure stops growing.
    void noteRemoved(size_t bytes)
    {
        if (removedBytes <= kSpareXMLBytes)
            removedBytes = std::min(removedBytes + bytes, kSpareXMLBytes + 1);
    }

    tinyxml2::XMLElement* element() const { return cursor ? cursor->ToElement() : nullptr; }
    // The text of the element at the cursor, where the document holds it; null when the element's
    // first child is not text.
    const char* text() const
    {
        const tinyxml2::XMLElement* at = element();
        const tinyxml2::XMLNode* first = at ? at->FirstChild() : nullptr;
        return first && first->ToText() ? first->Value() : nullptr;
    }
    // Moves the cursor to `to` when there is such a node; whether it moved.
    bool moveTo(tinyxml2::XMLNode* to)
    {
        if (!to)
            return false;
        cursor = to;
        return true;
    }
    // After a load: the cursor on the first top-level element, nothing stored.
    void resetCursor()
    {
        cursor = doc->FirstChildElement();
        stored = nullptr;
    }

    size_t keptBytes = 0; // what the blocks held when the document was taken (see takeXMLDocument)
    size_t removedBytes = 0; // nodes removed so far; kUnknownXMLBytes after a failed parse
    tinyxml2::XMLDocument* doc = nullptr;
    tinyxml2::XMLNode* cursor = nullptr;
    tinyxml2::XMLNode* stored = nullptr;
    string archive; // path of the archive it was loaded from
    string source; // file path, block name or buffer name it was loaded from
};

} // namespace Tolvanex
