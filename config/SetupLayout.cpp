// A game's own setup layout merged over the built-in one: it can change what the built-in layout
// has, attribute by attribute, and nothing more.
#include "graphics/ConfigMgrPrivate.h"

#include "Main.h"
#include "XML.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>

namespace Tolvanex {

namespace {

constexpr char kLayoutRoot[] = "tvz_setup";
constexpr const char* kRootAttributes[] = { "title", "cursor", "icon_img", "font" };
constexpr const char* kSections[] = { "main", "general", "video", "audio" };

struct NodeAttribute {
    const char* name;
    bool integer;
    int min, max;
};
// In the order they are merged. A state only enables or deactivates: a custom layout cannot hide
// what the built-in one shows.
constexpr NodeAttribute kNodeAttributes[] = {
    { "state", true, 0, 1 },
    { "name", false, 0, 0 },
    { "x", true, INT_MIN, INT_MAX },
    { "y", true, INT_MIN, INT_MAX },
    { "value", true, INT_MIN, INT_MAX },
    { "text", false, 0, 0 },
    { "action", false, 0, 0 },
    { "width", false, 0, 0 },
    { "height", false, 0, 0 },
};

// The integer part of a number written as text (the XML layer reads "0.5" as no integer at all),
// read as a double so that every int comes back exact; what is not a number counts as 0.
int integerOf(const XML& xml, const char* name)
{
    const string text = xml.getAttributeString(name, "");
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    if (std::from_chars(p, end, value).ec != std::errc())
        return 0;
    if (!(value > double(INT_MIN) && value < double(INT_MAX)))
        return value >= double(INT_MAX) ? INT_MAX : (value <= double(INT_MIN) ? INT_MIN : 0);
    return int(value);
}

} // namespace

int ConfigMgr::PIMPL::SetupMgr::mergeXMLNode(XML* target, XML* source)
{
    int changes = 0;
    for (const NodeAttribute& attribute : kNodeAttributes) {
        if (!target->hasAttribute(attribute.name) || !source->hasAttribute(attribute.name))
            continue;
        if (attribute.integer) {
            const int from = std::clamp(integerOf(*source, attribute.name), attribute.min, attribute.max);
            if (from != integerOf(*target, attribute.name)) {
                target->setAttributeInt(attribute.name, from);
                ++changes;
            }
        } else {
            const string from = source->getAttributeString(attribute.name, "");
            if (from != target->getAttributeString(attribute.name, "")) {
                target->setAttributeString(attribute.name, from);
                ++changes;
            }
        }
    }
    return changes;
}

int ConfigMgr::PIMPL::SetupMgr::mergeXML(int defaultXmlId, int customXmlId)
{
    XMLMgr* xmls = Main::Instance()->IXMLMgr();
    XML* target = xmls->get(defaultXmlId);
    XML* source = xmls->get(customXmlId);
    string rootName;
    if (!target || !source || !source->nodeFirst() || !source->nodeGetName(rootName) || rootName != kLayoutRoot)
        return 0;
    if (!target->nodePointTo(1, kLayoutRoot))
        return 0;

    int changes = 0;
    for (const char* attribute : kRootAttributes) {
        if (source->hasAttribute(attribute)) {
            target->setAttributeString(attribute, source->getAttributeString(attribute, ""));
            ++changes;
        }
    }
    for (const char* section : kSections) {
        if (!target->nodePointTo(2, kLayoutRoot, section) || !source->nodePointTo(2, kLayoutRoot, section))
            continue;
        changes += mergeXMLNode(target, source);
        if (!target->nodeChild())
            continue;
        do {
            string node;
            target->nodeGetName(node);
            if (source->nodePointTo(3, kLayoutRoot, section, node.c_str()))
                changes += mergeXMLNode(target, source);
        } while (target->nodeNext());
    }
    return changes;
}

} // namespace Tolvanex
