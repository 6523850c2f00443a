// XML documents behind a single-cursor editing interface: every node, attribute, text and comment
// operation acts on the cursor, and one more position can be stored and restored. XMLMgr creates
// documents and loads them from files, memory and "TVZ_XML" archive blocks.
//
// Limits: elements nest at most 98 deep (nodeCreate refuses to go deeper, as the reader would not
// read it back), and a document one of whose elements carries more than 1024 attributes is
// refused by every load (-255).
#pragma once
#include "Base.h"

namespace Tolvanex {

// One document. The cursor is normally an element; it may be null (nodePointTo with a null first
// name) or the document itself (after the root was removed), and then element operations fail.
class TVZ_API XML final : public ObjectBase
{
public:
    class PIMPL;

    // Made by XMLMgr.
    XML(uint32_t id, const string& name);
    ~XML() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // Follows `n` (at least 1) element names from the top: the first names the top-level element,
    // each next one the first child element of that name. A null first name sets the cursor to
    // null. On failure the cursor stays where it was.
    bool nodePointTo(int n, const char* name, ...);
    bool nodeFirst(); // the root element; false (cursor null) when there is none
    bool nodeNext(); // next sibling element, skipping comments and text
    bool nodePrev(); // previous sibling only when it is an element (no skipping)
    bool nodeParent(); // the parent element; false at the root
    bool nodeChild(); // first child element
    bool nodeStore(); // remembers the cursor; false when it is null
    bool nodeRestore(); // back to the remembered position; false with a null cursor or none stored
    // Deletes the cursor node and everything below it; the cursor moves to its parent (the document
    // itself after the root). Refused for a null cursor and for the document. A stored position
    // inside the removed part is forgotten.
    bool nodeRemove();
    bool nodeCreate(const string& name); // appends a child element and moves the cursor to it
    bool nodeRename(const string& name);
    bool nodeGetName(string& name) const;

    bool hasAttribute(const string& name) const;
    bool setAttributeString(const string& name, const string& value);
    bool setAttributeInt(const string& name, int value);
    bool setAttributeUint(const string& name, unsigned value);
    bool setAttributeFloat(const string& name, float value); // "%.8g"
    bool setAttributeBool(const string& name, bool value); // "true" / "false"
    // The value, or the default when the attribute is missing or does not parse (integers are
    // decimal or "0x" hexadecimal).
    string getAttributeString(const string& name, const string& def) const;
    int getAttributeInt(const string& name, int def) const;
    unsigned getAttributeUint(const string& name, unsigned def) const;
    float getAttributeFloat(const string& name, float def) const;
    // True for "1", "true" or "yes" in any case; false for any other text.
    bool getAttributeBool(const string& name, bool def) const;
    bool removeAttribute(const string& name); // true also when it did not exist

    bool setText(const string& text);
    bool getText(string& text) const; // false when the first child is not text
    bool removeText();
    bool setComment(const string& text); // a new comment as the first child
    bool getComment(string& text) const; // the first child's text when it is a comment
    bool removeComment();

    // Writes the document as indented XML; ".xml" is appended unless the extension is exactly
    // "xml", "tsx" or "tmx". 0, -511 empty path, -767 not written.
    int saveToFile(const string& path);
    // Stores the document as a "TVZ_XML" block (an empty name takes the document's): the block
    // add's result, -1791 when no archive has that id.
    int save(int archiveId, const string& name);
    // The same into an archive file, opened without a key or created, and closed again.
    int save(const string& path, const string& name);

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

// The manager of XML documents; made by the engine object and reached through Main::IXMLMgr.
class TVZ_API XMLMgr final : public ManagerBase
{
public:
    class PIMPL;

    XMLMgr();
    ~XMLMgr() override;

    // A document with a declaration and one root element named like it, the cursor on the root.
    // The id; -511 bad name, -255 name in use, -254 not stored, -1535 not built. The version is
    // not looked at.
    int create(const string& name, unsigned version = 0) override;
    // 0 closes every document; false when none was closed.
    bool close(int id) override;
    // 0 stands for the first document ever made, while it is open.
    XML* get(int id) const;
    int getCount() const override;
    // 0; -502 bad name, -246 name used by another document, -1782 no such id.
    int setName(int id, const string& name) override;
    // A new document parsed from a file (named after the file when `name` is empty); the id.
    int loadFromFile(const string& path, const string& name = "");
    // A new document parsed from `size` bytes; names may begin with "@" or "#".
    int loadFromBuffer(const void* data, int size, const string& name);
    // A new document parsed from the "TVZ_XML" block of that name.
    int load(int archiveId, const string& name);
    int load(const string& path, const string& name);
    // Deletes the "TVZ_XML" block of that name; -502 bad name, -246 a document of that name is
    // open, -1782 no such archive.
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& path, const string& name);
    bool info(int mode) override;

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
