// Fuzzes configuration documents and setup layouts from outside: the configuration reader applies
// a document to the screens (never shown here) and to the audio device, and the layout merge lays a
// document over the built-in layout.
#include "ConfigMgr.h"
#include "Main.h"
#include "XML.h"
#include "graphics/ConfigMgrPrivate.h"
#include "resources/BuiltinResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Tolvanex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Main* engine = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return Main::Instance();
    }();
    if (size > (1u << 20))
        return 0;
    XMLMgr& xmls = *engine->IXMLMgr();
    ConfigMgr& config = *engine->IConfigMgr();
    const int document = xmls.loadFromBuffer(data, int(size), "fuzz");
    if (document < 0)
        return 0;
    // Screens are configured but never shown: the reader's checks are the target, not window making.
    XML& xml = *xmls.get(document);
    if (xml.nodePointTo(2, "tvz_config", "video") && xml.nodeChild()) {
        do
            xml.removeAttribute("status");
        while (xml.nodeNext());
    }
    ConfigMgr::PIMPL::loadInternal(&config, document);

    const int layout = xmls.loadFromBuffer(tvz_defaultSetup_xml, int(tvz_defaultSetup_xml_size), "@layout");
    if (layout > 0) {
        ConfigMgr::PIMPL::SetupMgr::mergeXML(layout, document);
        xmls.close(layout);
    }
    xmls.close(document);
    config.close(0);
    config.audioClose();
    return 0;
}
