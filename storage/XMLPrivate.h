// What an XML document keeps: the tinyxml2 document and its cursor. Readers inside the library that
// walk many attributes of one element may read the element at the cursor directly.
#pragma once
#include "CMemoryManager.h"
#include "XML.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"

#include <new>
#include <tinyxml2.h>

namespace Tolvanex {

class XML::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t objectId, const string& objectName)
        : PIMPL_O(objectId, objectName)
    {
        // the document's own object is booked to the XML module; its nodes use tinyxml2's allocator
        void* memory = CMemXML::alloc(sizeof(tinyxml2::XMLDocument));
        if (!memory)
            Internal::fatalError("Out of memory for XML allocation.");
        doc = new (memory) tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    }
    ~PIMPL() override
    {
        doc->~XMLDocument();
        CMemXML::free(doc);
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

    tinyxml2::XMLDocument* doc = nullptr;
    tinyxml2::XMLNode* cursor = nullptr;
    tinyxml2::XMLNode* stored = nullptr;
    string archive; // path of the archive it was loaded from
    string source; // file path, block name or buffer name it was loaded from
};

} // namespace Tolvanex
