// XML documents over tinyxml2 with one cursor, and the manager that creates, loads and stores them.
#include "XML.h"

#include "Archive.h"
#include "Log.h"
#include "Main.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"
#include "storage/ArchivePrivate.h"
#include "storage/StorageTools.h"
#include "storage/XMLPrivate.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>
#include <vector>

namespace Tolvanex {
namespace {

namespace tx = tinyxml2;

constexpr const char* kTextNameInUse
    = "\n[XMLMgr] Warning: couldn't create new XML '%s' as its name is already in use.\n";
constexpr const char* kTextNotBuilt = "\n[XMLMgr] Warning: couldn't create a new XML ('%s' with id %d -'%s').\n";
constexpr const char* kTextParseFile = "\n[XMLMgr] Error: couldn't parse '%s' XML (%s).\n";
constexpr const char* kTextParseBuffer = "\n[XMLMgr] Error: couldn't parse from give buffer '%s' XML (%s).\n";
constexpr const char* kTextBlockMissing = "\n[XMLMgr] Warning: couldn't load '%s|%s' XML.\n";
constexpr const char* kTextParseBlock = "\n[XMLMgr] Error: couldn't parse '%s|%s' XML (%s).\n";
constexpr const char* kTextRenameInUse
    = "\n[XMLMgr] Warning: couldn't modify the XML name to '%s' as it is already in use.\n";
constexpr const char* kTextLeftOpen = "[XMLMgr]";
constexpr const char* kTagXML = "TVZ_XML";

enum eXMLCode : int {
    XML_NAME_USED_BY_OTHER = -246,
    XML_STORE_FAILED = -254,
    XML_NAME_IN_USE = -255, // also: parse failure
    XML_BAD_NAME_502 = -502,
    XML_BAD_BUFFER = -510,
    XML_BAD_NAME = -511,
    XML_NOT_WRITTEN = -767,
    XML_NOT_BUILT = -1535,
    XML_NO_SUCH_ID = -1782,
    XML_NO_ARCHIVE = -1791,
};

// The deepest nesting of elements the parser reads back. Deeper elements are refused when they
// are built, so every document saved loads again (and closing one never recurses without end).
constexpr int kMaxElementDepth = TINYXML2_MAX_ELEMENT_DEPTH - 2;
constexpr const char* kTextTooManyAttributes = "XML_ERROR_TOO_MANY_ATTRIBUTES";
constexpr const char* kTextNotRegular = "not a regular file";
constexpr const char* kTextFileNotFound = "XML_ERROR_FILE_NOT_FOUND"; // the parser's own name for it

ArchiveMgr* archives() { return Main::isInit() ? Main::Instance()->IArchiveMgr() : nullptr; }

// Elements from the document down to `node`, `node` included.
int elementDepth(const tx::XMLNode* node)
{
    int depth = 0;
    for (; node && !node->ToDocument(); node = node->Parent())
        ++depth;
    return depth;
}

// Whether no start tag of the whole text has too many attributes (XMLAttributeCounter).
bool attributesWithinLimit(const char* data, size_t size)
{
    XMLAttributeCounter counter;
    return counter.feed(data, size);
}

// fopencookie and its 64-bit seek are the GNU C library's; other systems read the file whole first.
#if defined(__GLIBC__)
constexpr size_t kReadPiece = 65536; // the stream's buffer: each read hands this much to the counter

// A file read for the parser through a stream that shows every byte to the attribute counter on its
// way, so the text is read once, into the parser's own buffer, and checked before it is parsed.
struct CheckedFile {
    int fd = -1;
    XMLAttributeCounter counter;
    uint64_t position = 0; // of the next byte read
    uint64_t counted = 0; // bytes from the start that the counter has taken
};

ssize_t checkedRead(void* cookie, char* buffer, size_t size)
{
    CheckedFile& file = *static_cast<CheckedFile*>(cookie);
    ssize_t got = 0;
    do
        got = ::read(file.fd, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return got;
    // Each byte is counted once and in file order: bytes read again are passed over, bytes read
    // ahead of the count (the end, to learn the size) are counted when they come in order.
    const uint64_t end = file.position + uint64_t(got);
    if (file.position <= file.counted && end > file.counted) {
        if (!file.counter.feed(buffer + (file.counted - file.position), size_t(end - file.counted))) {
            errno = EFBIG;
            return -1; // the parser sees a read error and parses nothing
        }
        file.counted = end;
    }
    file.position = end;
    return got;
}

int checkedSeek(void* cookie, off64_t* offset, int whence)
{
    CheckedFile& file = *static_cast<CheckedFile*>(cookie);
    const off_t at = ::lseek(file.fd, off_t(*offset), whence);
    if (at < 0)
        return -1;
    // Back at the start the count starts again, so what the parser reads is what was counted even
    // when the file changed since an earlier look.
    if (at == 0) {
        file.counter = XMLAttributeCounter();
        file.counted = 0;
    }
    file.position = uint64_t(at);
    *offset = at;
    return 0;
}

int checkedClose(void*) { return 0; }

// Parses the regular file at `path` into `doc`; null, or the name of the error for the log.
const char* parseFile(tx::XMLDocument& doc, const string& path)
{
    // Not blocking: a pipe put there since the caller looked must not stall the open.
    CheckedFile file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0)
        return kTextFileNotFound;
    struct stat info = {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file.fd);
        return kTextNotRegular;
    }
    const cookie_io_functions_t io = { checkedRead, nullptr, checkedSeek, checkedClose };
    std::FILE* stream = fopencookie(&file, "rb", io);
    char* buffer = static_cast<char*>(CMemXML::alloc(kReadPiece));
    const char* failure = nullptr;
    if (!stream || !buffer || setvbuf(stream, buffer, _IOFBF, kReadPiece) != 0) {
        failure = "XML_ERROR_FILE_READ_ERROR";
    } else if (doc.LoadFile(stream) != tx::XML_SUCCESS) {
        failure = file.counter.withinLimit() ? doc.ErrorName() : kTextTooManyAttributes;
    }
    if (stream)
        std::fclose(stream);
    CMemXML::free(buffer);
    ::close(file.fd);
    return failure;
}
#else
// Parses the regular file at `path` into `doc`; null, or the name of the error for the log. The
// file is read whole and checked, then parsed from memory.
const char* parseFile(tx::XMLDocument& doc, const string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return kTextFileNotFound;
    std::vector<char> text;
    char chunk[65536];
    for (size_t got = 0; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
        text.insert(text.end(), chunk, chunk + got);
    const bool read = !std::ferror(file);
    std::fclose(file);
    if (!read)
        return "XML_ERROR_FILE_READ_ERROR";
    if (!attributesWithinLimit(text.data(), text.size()))
        return kTextTooManyAttributes;
    return doc.Parse(text.data(), text.size()) == tx::XML_SUCCESS ? nullptr : doc.ErrorName();
}
#endif

Archive* archiveById(int id)
{
    ArchiveMgr* manager = archives();
    return manager ? manager->get(id) : nullptr;
}

bool equalsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a);
        const unsigned char y = static_cast<unsigned char>(*b);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return *a == *b;
}

// The file's name without directory and extension ("a/b.c.xml" gives "b.c").
string fileBaseName(const string& path)
{
    const size_t slash = path.find_last_of("/\\");
    string name = slash == string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != string::npos)
        name.resize(dot);
    return name;
}

Archive::Block xmlBlock(const string& name)
{
    Archive::Block block;
    Storage::copyField(block.name, name.c_str(), sizeof(block.name));
    Storage::copyField(block.tag, kTagXML, sizeof(block.tag));
    return block;
}

} // namespace

bool XMLAttributeCounter::feed(const char* data, size_t size)
{
    const char* at = data;
    const char* const end = data + size;
    while (at < end && !m_over) {
        switch (m_state) {
        case IN_TEXT:
            at = static_cast<const char*>(std::memchr(at, '<', size_t(end - at)));
            if (!at)
                return true;
            ++at;
            if (at < end && *at != '!' && *at != '?') {
                // A start tag (or an end tag, which holds no "="): counted from the byte after the "<".
                m_state = IN_TAG;
                m_quote = 0;
                m_attributes = 0;
                break;
            }
            m_opener[0] = '<';
            m_openerLength = 1;
            m_state = IN_OPENER;
            break;
        case IN_TAG: {
            // Most of a document's markup: read with the state in locals.
            char quote = m_quote;
            size_t attributes = m_attributes;
            for (; at < end && (quote || *at != '>'); ++at) {
                if (quote) {
                    quote = *at == quote ? 0 : quote;
                } else if (*at == '"' || *at == '\'') {
                    quote = *at;
                } else if (*at == '=' && ++attributes > kMaxXMLAttributes) {
                    m_over = true;
                    break;
                }
            }
            if (at < end && !m_over)
                m_state = IN_TEXT; // at the ">"
            m_quote = quote;
            m_attributes = attributes;
            break;
        }
        default:
            take(*at++);
            break;
        }
    }
    return !m_over;
}

// One byte of an opener, of skipped markup or of a start tag.
void XMLAttributeCounter::take(char c)
{
    switch (m_state) {
    case IN_OPENER:
        m_opener[m_openerLength++] = c;
        decideOpener();
        break;
    case IN_SKIPPED: {
        // The closing text is looked for from the "<" on, as the parser does ("<!-->" is a whole comment).
        const char* close = m_closing;
        const unsigned n = m_closingLength;
        const bool closes = c == close[n - 1] && (n < 2 || (m_recentCount >= 1 && m_recent[1] == close[n - 2]))
            && (n < 3 || (m_recentCount >= 2 && m_recent[0] == close[n - 3]));
        m_recent[0] = m_recent[1];
        m_recent[1] = c;
        ++m_recentCount;
        if (closes)
            m_state = IN_TEXT;
        break;
    }
    case IN_TAG:
        feed(&c, 1);
        break;
    case IN_TEXT:
        break;
    }
}

void XMLAttributeCounter::decideOpener()
{
    // The kinds of markup in the order the parser tells them apart. A kind the opener may still
    // become is waited for; the first one it is decides. A declaration ends at its first ">", quotes
    // or not, as the parser reads it: a quote in it must not hide the tags that follow.
    struct Kind {
        const char* opener;
        const char* closing;
    };
    static constexpr Kind kinds[] = { { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" }, { "<!", ">" } };
    const unsigned n = m_openerLength;
    for (const Kind& kind : kinds) {
        const size_t length = std::strlen(kind.opener);
        if (std::memcmp(m_opener, kind.opener, std::min<size_t>(n, length)) != 0)
            continue;
        if (n < length)
            return;
        m_state = IN_SKIPPED;
        m_closing = kind.closing;
        m_closingLength = unsigned(std::strlen(kind.closing));
        m_recentCount = 0;
        for (unsigned i = 0; i < n && m_state == IN_SKIPPED; ++i)
            take(m_opener[i]);
        return;
    }
    // A start tag: its attributes are counted from the byte after the "<".
    m_state = IN_TAG;
    m_quote = 0;
    m_attributes = 0;
    for (unsigned i = 1; i < n && m_state == IN_TAG && !m_over; ++i)
        take(m_opener[i]);
}

namespace {
struct SpareDocument {
    tinyxml2::XMLDocument* doc = nullptr;
    size_t blockBytes = 0;
};
SpareDocument spareDocument;

void destroyDocument(tinyxml2::XMLDocument* doc)
{
    doc->~XMLDocument();
    CMemXML::free(doc);
}
} // namespace

size_t xmlNodeBytes(const tinyxml2::XMLNode& top, size_t limit)
{
    // Declarations and other markup take their nodes from the comments' blocks.
    size_t bytes = 0;
    const tinyxml2::XMLNode* node = &top;
    while (node) {
        if (const tinyxml2::XMLElement* element = node->ToElement()) {
            bytes += sizeof(tinyxml2::XMLElement);
            for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
                bytes += sizeof(tinyxml2::XMLAttribute);
        } else if (node->ToText()) {
            bytes += sizeof(tinyxml2::XMLText);
        } else if (!node->ToDocument()) {
            bytes += sizeof(tinyxml2::XMLComment);
        }
        if (bytes > limit)
            return bytes;
        // The next node in document order below `top`, without recursion.
        if (const tinyxml2::XMLNode* child = node->FirstChild()) {
            node = child;
            continue;
        }
        while (node != &top && !node->NextSibling())
            node = node->Parent();
        node = node == &top ? nullptr : node->NextSibling();
    }
    return bytes;
}

size_t xmlBlockBytes(size_t nodeBytes)
{
    // tinyxml2 takes nodes of each of its four kinds in blocks of about 4 KiB, which leave less than
    // 1/64 unused; each kind may have a block begun, and the parser makes and frees a node at every
    // end tag.
    constexpr size_t kBlockBytes = 4 * 1024;
    if (nodeBytes > kSpareXMLBytes)
        return nodeBytes;
    return nodeBytes + nodeBytes / 64 + 4 * kBlockBytes;
}

tinyxml2::XMLDocument* takeXMLDocument(size_t& blockBytes)
{
    if (tinyxml2::XMLDocument* doc = spareDocument.doc) {
        blockBytes = spareDocument.blockBytes;
        spareDocument = {};
        return doc;
    }
    // The document's own object is booked to the XML module; its nodes use tinyxml2's allocator.
    void* memory = CMemXML::alloc(sizeof(tinyxml2::XMLDocument));
    if (!memory)
        Internal::fatalError("Out of memory for XML allocation.");
    blockBytes = 0;
    return new (memory) tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
}

void giveBackXMLDocument(tinyxml2::XMLDocument* doc, size_t blockBytes)
{
    if (blockBytes > kSpareXMLBytes) {
        destroyDocument(doc);
        return;
    }
    if (spareDocument.doc) {
        if (spareDocument.blockBytes >= blockBytes) {
            destroyDocument(doc);
            return;
        }
        destroyDocument(spareDocument.doc);
    }
    doc->Clear(); // the nodes go back to the document's blocks; the text is freed
    doc->SetBOM(false); // a document made next starts without the mark a parsed one may have had
    spareDocument = { doc, blockBytes };
}

void releaseSpareXMLDocument()
{
    if (spareDocument.doc)
        destroyDocument(spareDocument.doc);
    spareDocument = {};
}

class XMLMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kXMLClassCode)
    {
    }
    XML* xml(int id) const { return static_cast<XML*>(find(id == 0 ? classCode : uint32_t(id))); }
    // Creates a document whose name may carry a reserved prefix: the prefix is swapped out for the
    // name rules of create and put back on the new document.
    int createReserved(XMLMgr& manager, const string& name)
    {
        string plain = name;
        const char prefix = cleanReservedPrefix(plain);
        const int id = manager.create(plain, 0);
        if (id >= 0)
            restoreObjectPrefix(xml(id)->impl(), prefix);
        return id;
    }
};

// ---------------------------------------------------------------------------------------------
// XML

XML::XML(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError("Out of memory for XML allocation.");
}

XML::~XML() { delete m_priv; }

const string& XML::getName() const { return m_priv->name; }

uint32_t XML::getID() const { return m_priv->id; }

bool XML::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& me = *m_priv;
    string from = me.source;
    if (!me.archive.empty())
        from += " (" + me.archive + ")";
    else if (me.source.empty())
        from = "(created in memory)";
    log->msg(LL_INFO, "\n- XML id %#6x '%s':\n", me.id, me.name.c_str());
    log->pushIndent(2);
    log->msg(LL_INFO, "Source '%s'\n", from.c_str());
    log->popIndent();
    return true;
}

bool XML::nodePointTo(int n, const char* name, ...)
{
    if (n < 1)
        return false;
    if (!name) {
        m_priv->cursor = nullptr;
        return true;
    }
    tx::XMLElement* at = m_priv->doc->FirstChildElement(name);
    va_list names;
    va_start(names, name);
    for (int step = 1; at && step < n; ++step) {
        const char* next = va_arg(names, const char*);
        at = next ? at->FirstChildElement(next) : nullptr;
    }
    va_end(names);
    if (!at)
        return false;
    m_priv->cursor = at;
    return true;
}

bool XML::nodeFirst()
{
    m_priv->cursor = m_priv->doc->FirstChildElement();
    return m_priv->cursor != nullptr;
}

bool XML::nodeNext()
{
    tx::XMLNode* at = m_priv->cursor;
    return m_priv->moveTo(at ? at->NextSiblingElement() : nullptr);
}

bool XML::nodePrev()
{
    tx::XMLNode* at = m_priv->cursor;
    return m_priv->moveTo(at && at->PreviousSibling() ? at->PreviousSibling()->ToElement() : nullptr);
}

bool XML::nodeParent()
{
    tx::XMLNode* at = m_priv->cursor;
    return m_priv->moveTo(at && at->Parent() ? at->Parent()->ToElement() : nullptr);
}

bool XML::nodeChild()
{
    tx::XMLNode* at = m_priv->cursor;
    return m_priv->moveTo(at ? at->FirstChildElement() : nullptr);
}

bool XML::nodeStore()
{
    if (!m_priv->cursor)
        return false;
    m_priv->stored = m_priv->cursor;
    return true;
}

bool XML::nodeRestore()
{
    if (!m_priv->cursor || !m_priv->stored)
        return false;
    m_priv->cursor = m_priv->stored;
    return true;
}

bool XML::nodeRemove()
{
    PIMPL& me = *m_priv;
    tx::XMLNode* doomed = me.cursor;
    if (!doomed || doomed == me.doc)
        return false;
    for (tx::XMLNode* at = me.stored; at; at = at->Parent()) {
        if (at == doomed) {
            me.stored = nullptr; // it is about to be deleted
            break;
        }
    }
    tx::XMLNode* parent = doomed->Parent();
    me.noteRemoved(xmlNodeBytes(*doomed, kSpareXMLBytes));
    parent->DeleteChild(doomed);
    me.cursor = parent;
    return true;
}

bool XML::nodeCreate(const string& name)
{
    PIMPL& me = *m_priv;
    if (!me.cursor || name.empty() || elementDepth(me.cursor) >= kMaxElementDepth)
        return false;
    tx::XMLElement* element = me.doc->NewElement(name.c_str());
    if (!me.cursor->InsertEndChild(element)) {
        me.doc->DeleteNode(element);
        return false;
    }
    me.cursor = element;
    return true;
}

bool XML::nodeRename(const string& name)
{
    tx::XMLElement* element = m_priv->element();
    if (!element || name.empty())
        return false;
    element->SetName(name.c_str());
    return true;
}

bool XML::nodeGetName(string& name) const
{
    const tx::XMLElement* element = m_priv->element();
    if (!element)
        return false;
    name = element->Name();
    return true;
}

bool XML::hasAttribute(const string& name) const
{
    const tx::XMLElement* element = m_priv->element();
    return element && element->Attribute(name.c_str()) != nullptr;
}

bool XML::setAttributeString(const string& name, const string& value)
{
    tx::XMLElement* element = m_priv->element();
    if (!element || name.empty())
        return false;
    element->SetAttribute(name.c_str(), value.c_str());
    return true;
}

bool XML::setAttributeInt(const string& name, int value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return setAttributeString(name, text);
}

bool XML::setAttributeUint(const string& name, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return setAttributeString(name, text);
}

bool XML::setAttributeFloat(const string& name, float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.8g", double(value));
    return setAttributeString(name, text);
}

bool XML::setAttributeBool(const string& name, bool value)
{
    return setAttributeString(name, value ? "true" : "false");
}

string XML::getAttributeString(const string& name, const string& def) const
{
    const tx::XMLElement* element = m_priv->element();
    const char* value = element ? element->Attribute(name.c_str()) : nullptr;
    return value ? string(value) : def;
}

int XML::getAttributeInt(const string& name, int def) const
{
    const tx::XMLElement* element = m_priv->element();
    int value = 0;
    return element && element->QueryIntAttribute(name.c_str(), &value) == tx::XML_SUCCESS ? value : def;
}

unsigned XML::getAttributeUint(const string& name, unsigned def) const
{
    const tx::XMLElement* element = m_priv->element();
    unsigned value = 0;
    return element && element->QueryUnsignedAttribute(name.c_str(), &value) == tx::XML_SUCCESS ? value : def;
}

float XML::getAttributeFloat(const string& name, float def) const
{
    const tx::XMLElement* element = m_priv->element();
    float value = 0.0f;
    return element && element->QueryFloatAttribute(name.c_str(), &value) == tx::XML_SUCCESS ? value : def;
}

bool XML::getAttributeBool(const string& name, bool def) const
{
    const tx::XMLElement* element = m_priv->element();
    const char* value = element ? element->Attribute(name.c_str()) : nullptr;
    if (!value)
        return def;
    return std::strcmp(value, "1") == 0 || equalsIgnoringCase(value, "true") || equalsIgnoringCase(value, "yes");
}

bool XML::removeAttribute(const string& name)
{
    tx::XMLElement* element = m_priv->element();
    if (!element)
        return false;
    if (element->FindAttribute(name.c_str()))
        m_priv->noteRemoved(sizeof(tx::XMLAttribute));
    element->DeleteAttribute(name.c_str());
    return true;
}

bool XML::setText(const string& text)
{
    tx::XMLElement* element = m_priv->element();
    if (!element)
        return false;
    element->SetText(text.c_str());
    return true;
}

bool XML::getText(string& text) const
{
    const char* value = m_priv->text();
    if (!value)
        return false;
    text = value;
    return true;
}

bool XML::removeText()
{
    tx::XMLElement* element = m_priv->element();
    if (!element)
        return false;
    element->SetText("");
    return true;
}

bool XML::setComment(const string& text)
{
    PIMPL& me = *m_priv;
    if (!me.cursor)
        return false;
    tx::XMLComment* comment = me.doc->NewComment(text.c_str());
    if (!me.cursor->InsertFirstChild(comment)) {
        me.doc->DeleteNode(comment);
        return false;
    }
    return true;
}

bool XML::getComment(string& text) const
{
    const tx::XMLNode* first = m_priv->cursor ? m_priv->cursor->FirstChild() : nullptr;
    if (!first || !first->ToComment())
        return false;
    text = first->Value();
    return true;
}

bool XML::removeComment()
{
    tx::XMLNode* first = m_priv->cursor ? m_priv->cursor->FirstChild() : nullptr;
    if (!first || !first->ToComment())
        return false;
    if (m_priv->stored == first)
        m_priv->stored = nullptr;
    m_priv->noteRemoved(sizeof(tx::XMLComment));
    m_priv->cursor->DeleteChild(first);
    return true;
}

int XML::saveToFile(const string& givenPath)
{
    if (givenPath.empty())
        return XML_BAD_NAME;
    const string path = Storage::xmlFilePath(givenPath);
    Storage::makeParentDirectories(path);
    return m_priv->doc->SaveFile(path.c_str(), false) == tx::XML_SUCCESS ? 0 : XML_NOT_WRITTEN;
}

int XML::save(int archiveId, const string& name)
{
    Archive* archive = archiveById(archiveId);
    if (!archive)
        return XML_NO_ARCHIVE;
    tx::XMLPrinter printer(nullptr, false);
    m_priv->doc->Print(&printer);
    Archive::Block block = xmlBlock(name.empty() ? m_priv->name : name);
    block.mode = ABS_ZLIB;
    block.data = const_cast<char*>(printer.CStr());
    block.length = uint32_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    return archive->blockAdd(block);
}

int XML::save(const string& path, const string& name)
{
    if (path.empty())
        return XML_BAD_NAME;
    ArchiveMgr* manager = archives();
    if (!manager)
        return XML_NO_ARCHIVE;
    const int id = manager->loadOrCreate(path);
    if (id < 0)
        return id;
    const int result = save(id, name);
    manager->close(id);
    return result;
}

// ---------------------------------------------------------------------------------------------
// XMLMgr

XMLMgr::XMLMgr()
    : m_priv(new (std::nothrow) PIMPL())
{
    if (!m_priv)
        Internal::fatalError("Out of memory for XMLMgr allocation.");
}

XMLMgr::~XMLMgr()
{
    m_priv->warnLeftOpen(kTextLeftOpen, int(m_priv->objects.size()), *this);
    delete m_priv;
    releaseSpareXMLDocument(); // after the documents left open have given theirs back
}

int XMLMgr::create(const string& givenName, unsigned)
{
    string name = givenName;
    if (const int code = m_priv->checkNewName(name, kTextNameInUse, XML_BAD_NAME, XML_NAME_IN_USE))
        return code;
    uint32_t id = 0;
    if (!m_priv->nextId(id))
        return XML_STORE_FAILED;
    auto* xml = new XML(id, name); // class operator new: exhaustion is fatal
    XML::PIMPL& doc = xml->impl();
    tx::XMLElement* root = doc.doc->NewElement(name.c_str());
    doc.doc->InsertEndChild(doc.doc->NewDeclaration());
    doc.doc->InsertEndChild(root);
    if (doc.doc->Error() || !doc.doc->RootElement()) {
        Internal::logMsg(LL_WARNING, kTextNotBuilt, name.c_str(), int(id), doc.doc->ErrorName());
        delete xml;
        return XML_NOT_BUILT;
    }
    doc.cursor = root;
    if (!m_priv->store(id, xml)) {
        delete xml;
        return XML_STORE_FAILED;
    }
    return int(id);
}

bool XMLMgr::close(int id)
{
    const bool closed = id >= 0 && m_priv->closeObjects(id);
    if (id == 0)
        releaseSpareXMLDocument(); // with every document closed, no parser memory stays behind either
    return closed;
}

XML* XMLMgr::get(int id) const { return m_priv->xml(id); }

int XMLMgr::getCount() const { return int(m_priv->objects.size()); }

int XMLMgr::setName(int id, const string& givenName)
{
    string name = givenName;
    XML* xml = get(id);
    if (const int code = m_priv->checkRename(
            name, xml ? xml->getID() : uint32_t(id), kTextRenameInUse, XML_BAD_NAME_502, XML_NAME_USED_BY_OTHER))
        return code;
    if (!xml)
        return XML_NO_SUCH_ID;
    m_priv->renameObject(xml->impl(), name);
    return 0;
}

int XMLMgr::loadFromFile(const string& givenPath, const string& givenName)
{
    if (givenPath.empty())
        return XML_BAD_NAME;
    const string path = Storage::slashes(givenPath);
    string name = givenName.empty() ? fileBaseName(path) : givenName;
    if (PIMPL_M::checkString(name, kNameMaxLen, false) < 0)
        return XML_BAD_BUFFER;
    const int id = create(name, 0);
    if (id < 0)
        return id;
    XML::PIMPL& doc = get(id)->impl();
    doc.doc->Clear();
    // Only regular files are read: a device or a pipe named by a document (a map's template, say)
    // would never end or never answer.
    struct stat info;
    const char* failure
        = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? kTextNotRegular : parseFile(*doc.doc, path);
    if (failure) {
        doc.removedBytes = kUnknownXMLBytes;
        Internal::logMsg(LL_ERROR, kTextParseFile, path.c_str(), failure);
        close(id);
        return XML_NAME_IN_USE;
    }
    doc.resetCursor();
    doc.source = path;
    return id;
}

int XMLMgr::loadFromBuffer(const void* data, int size, const string& givenName)
{
    string name = givenName;
    if (PIMPL_M::checkString(name, kNameMaxLen, true) < 0)
        return XML_BAD_NAME;
    if (!data || size < 1)
        return XML_BAD_BUFFER;
    const int id = m_priv->createReserved(*this, name);
    if (id < 0)
        return id;
    XML::PIMPL& doc = get(id)->impl();
    doc.doc->Clear();
    if (!attributesWithinLimit(static_cast<const char*>(data), size_t(size))) {
        Internal::logMsg(LL_ERROR, kTextParseBuffer, name.c_str(), kTextTooManyAttributes);
        close(id);
        return XML_NAME_IN_USE;
    }
    if (doc.doc->Parse(static_cast<const char*>(data), size_t(size)) != tx::XML_SUCCESS) {
        doc.removedBytes = kUnknownXMLBytes;
        Internal::logMsg(LL_ERROR, kTextParseBuffer, name.c_str(), doc.doc->ErrorName());
        close(id);
        return XML_NAME_IN_USE;
    }
    doc.resetCursor();
    doc.source = name;
    return id;
}

int XMLMgr::load(int archiveId, const string& givenName)
{
    string name = givenName;
    if (PIMPL_M::checkString(name, kNameMaxLen, true) < 0)
        return XML_BAD_NAME;
    Archive* archive = archiveById(archiveId);
    if (!archive)
        return XML_NO_ARCHIVE;
    Archive::Block block = xmlBlock(name);
    const int loaded = archive->blockLoad(block);
    if (loaded < 0) {
        Internal::logMsg(LL_WARNING, kTextBlockMissing, archive->getName().c_str(), name.c_str());
        return loaded;
    }
    const int id = m_priv->createReserved(*this, name);
    if (id < 0) {
        archive->blockLoadReleaseData(block);
        return id;
    }
    XML::PIMPL& doc = get(id)->impl();
    doc.doc->Clear();
    const bool withinLimit = attributesWithinLimit(static_cast<const char*>(block.data), block.length);
    const tx::XMLError parsed = withinLimit ? doc.doc->Parse(static_cast<const char*>(block.data), block.length)
                                            : tx::XML_ERROR_PARSING_ELEMENT;
    archive->blockLoadReleaseData(block);
    if (parsed != tx::XML_SUCCESS) {
        doc.removedBytes = kUnknownXMLBytes;
        Internal::logMsg(LL_ERROR, kTextParseBlock, archive->getName().c_str(), name.c_str(),
            withinLimit ? doc.doc->ErrorName() : kTextTooManyAttributes);
        close(id);
        return XML_NAME_IN_USE;
    }
    doc.resetCursor();
    doc.source = name;
    doc.archive = archive->getName();
    return id;
}

int XMLMgr::load(const string& path, const string& name)
{
    if (path.empty())
        return XML_BAD_NAME;
    ArchiveMgr* manager = archives();
    if (!manager)
        return XML_NO_ARCHIVE;
    const int archiveId = manager->load(path, nullptr, 0);
    if (archiveId < 0)
        return archiveId;
    const int result = load(archiveId, name);
    manager->close(archiveId);
    return result;
}

int XMLMgr::remove(int archiveId, const string& givenName)
{
    string name = givenName;
    if (PIMPL_M::checkString(name, kNameMaxLen, false) < 0)
        return XML_BAD_NAME_502;
    if (m_priv->checkName(name) != 0)
        return XML_NAME_USED_BY_OTHER;
    Archive* archive = archiveById(archiveId);
    if (!archive)
        return XML_NO_SUCH_ID;
    Archive::Block block = xmlBlock(name);
    return archive->blockDelete(block);
}

bool XMLMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, kTagXML); }

bool XMLMgr::exist(const string& path, const string& name) { return PIMPL_M::exist(path, name, kTagXML); }

bool XMLMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[XML Manager] Info:\n", "- There is not any XML opened.\n", true, false };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
