// Property sets: a process-wide table of named values, safe to use from any thread.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_properties.h>
#include "sdl3/NoThrow.h"

#include "TvzSaturate.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// A value with a type tag; only the field matching the tag is meaningful, and the INVALID tag
// stands for no value, which setProperty turns into removal of the name.
struct Property {
    SDL_PropertyType type = SDL_PROPERTY_TYPE_INVALID;
    std::string text;  // strings, and the text form of other values once asked for
    Sint64 number = 0;
    float real = 0.0f;
    bool boolean = false;
    void* pointer = nullptr;
};

using PropertySet = std::map<std::string, Property, std::less<>>;

// The mutex guards both the id counter and all the sets; every read and write of a property holds
// it.
struct Registry {
    std::mutex lock;
    SDL_PropertiesID nextId = 1;  // ids are never reused, so a stale id finds nothing
    std::unordered_map<SDL_PropertiesID, PropertySet> sets;
};

// Built on first call and shared by every thread; function-local static initialisation runs once.
Registry& registry()
{
    static Registry* table = new Registry;  // never destroyed: other statics may use it at exit
    return *table;
}

// The shared write path: checks arguments, finds the set and stores or erases under the lock. An
// empty name, a zero id or an id with no set fails with SDL's error set.
bool setProperty(SDL_PropertiesID props, const char* name, const Property& value)
{
    if (!props)
        return SDL_InvalidParamError("props");
    if (!name || !*name)
        return SDL_InvalidParamError("name");
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    auto set = table.sets.find(props);
    if (set == table.sets.end())
        return SDL_InvalidParamError("props");
    // Erasing an absent name does nothing, so clearing a property that is not there still answers
    // true.
    if (value.type == SDL_PROPERTY_TYPE_INVALID)
        set->second.erase(name);
    else
        set->second.insert_or_assign(name, value);
    return true;
}

// Runs `read` on the property under the lock; false when there is none.
template <typename Read>
bool withProperty(SDL_PropertiesID props, const char* name, Read read)
{
    // No error is set on this path: a missing set or name is just absent, and the getters answer
    // their defaults.
    if (!props || !name)
        return false;
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    auto set = table.sets.find(props);
    if (set == table.sets.end())
        return false;
    auto found = set->second.find(name);
    if (found == set->second.end())
        return false;
    // The reference passed to read is used only while the lock is held.
    read(found->second);
    return true;
}

} // namespace

// Ids start at 1, which keeps 0 free as the failure answer of SDL_CreateProperties.
static SDL_PropertiesID createProperties(void)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    const SDL_PropertiesID id = table.nextId++;
    table.sets.emplace(id, PropertySet{});
    return id;
}

SDL_PropertiesID SDL_CreateProperties(void)
{
    return sdl3::noThrow(0, createProperties);
}

// A zero or unknown id erases nothing.
void SDL_DestroyProperties(SDL_PropertiesID props)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    table.sets.erase(props);
}

// A null value leaves the property INVALID, so setting null removes the name.
static bool setStringProperty(SDL_PropertiesID props, const char* name, const char* value)
{
    Property property;
    if (value) {
        property.type = SDL_PROPERTY_TYPE_STRING;
        property.text = value;
    }
    return setProperty(props, name, property);
}

bool SDL_SetStringProperty(SDL_PropertiesID props, const char* name, const char* value)
{
    return sdl3::noThrow(false, setStringProperty, props, name, value);
}

static bool setNumberProperty(SDL_PropertiesID props, const char* name, Sint64 value)
{
    Property property;
    property.type = SDL_PROPERTY_TYPE_NUMBER;
    property.number = value;
    return setProperty(props, name, property);
}

bool SDL_SetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 value)
{
    return sdl3::noThrow(false, setNumberProperty, props, name, value);
}

static bool setFloatProperty(SDL_PropertiesID props, const char* name, float value)
{
    Property property;
    property.type = SDL_PROPERTY_TYPE_FLOAT;
    property.real = value;
    return setProperty(props, name, property);
}

bool SDL_SetFloatProperty(SDL_PropertiesID props, const char* name, float value)
{
    return sdl3::noThrow(false, setFloatProperty, props, name, value);
}

static bool setBooleanProperty(SDL_PropertiesID props, const char* name, bool value)
{
    Property property;
    property.type = SDL_PROPERTY_TYPE_BOOLEAN;
    property.boolean = value;
    return setProperty(props, name, property);
}

bool SDL_SetBooleanProperty(SDL_PropertiesID props, const char* name, bool value)
{
    return sdl3::noThrow(false, setBooleanProperty, props, name, value);
}

// As with strings, a null pointer removes the name rather than storing null.
static bool setPointerProperty(SDL_PropertiesID props, const char* name, void* value)
{
    Property property;
    if (value) {
        property.type = SDL_PROPERTY_TYPE_POINTER;
        property.pointer = value;
    }
    return setProperty(props, name, property);
}

bool SDL_SetPointerProperty(SDL_PropertiesID props, const char* name, void* value)
{
    return sdl3::noThrow(false, setPointerProperty, props, name, value);
}

bool SDL_HasProperty(SDL_PropertiesID props, const char* name)
{
    // The empty reader only proves the property exists.
    return withProperty(props, name, [](const Property&) {});
}

SDL_PropertyType SDL_GetPropertyType(SDL_PropertiesID props, const char* name)
{
    SDL_PropertyType type = SDL_PROPERTY_TYPE_INVALID;
    // Stays INVALID when the set or name is missing.
    withProperty(props, name, [&](const Property& p) { type = p.type; });
    return type;
}

bool SDL_ClearProperty(SDL_PropertiesID props, const char* name)
{
    // A default Property has the INVALID tag, so this takes the removal path.
    return setProperty(props, name, Property{});
}

const char* SDL_GetStringProperty(SDL_PropertiesID props, const char* name, const char* default_value)
{
    const char* result = default_value;
    withProperty(props, name, [&](const Property& p) {
        // The text form is stored in the property so the returned pointer stays valid after the
        // lock is released; a later conversion or set overwrites it.
        auto& property = const_cast<Property&>(p);  // the text form is a cache of the value
        char buffer[64];
        switch (p.type) {
        case SDL_PROPERTY_TYPE_STRING:
            result = p.text.c_str();
            break;
        case SDL_PROPERTY_TYPE_NUMBER:
            // 42 becomes "42".
            snprintf(buffer, sizeof(buffer), "%" PRId64, static_cast<int64_t>(p.number));
            property.text = buffer;
            result = property.text.c_str();
            break;
        case SDL_PROPERTY_TYPE_FLOAT:
            // %f prints six decimals: 1.5f becomes "1.500000".
            snprintf(buffer, sizeof(buffer), "%f", double(p.real));
            property.text = buffer;
            result = property.text.c_str();
            break;
        case SDL_PROPERTY_TYPE_BOOLEAN:
            // Returns string literals, which need no storage in the property.
            result = p.boolean ? "true" : "false";
            break;
        // Pointer values have no text form, so the default is answered.
        default:
            break;
        }
    });
    return result;
}

Sint64 SDL_GetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 default_value)
{
    Sint64 result = default_value;
    withProperty(props, name, [&](const Property& p) {
        switch (p.type) {
        case SDL_PROPERTY_TYPE_NUMBER:
            result = p.number;
            break;
        case SDL_PROPERTY_TYPE_FLOAT:
            result = Tolvanex::saturateCast<Sint64>(p.real);
            break;
        case SDL_PROPERTY_TYPE_BOOLEAN:
            result = p.boolean ? 1 : 0;
            break;
        case SDL_PROPERTY_TYPE_STRING:
            // Base 0 reads decimal, 0x-prefixed hex and 0-prefixed octal: "0x10" gives 16, "010"
            // gives 8, and text with no number gives 0.
            result = strtoll(p.text.c_str(), nullptr, 0);
            break;
        default:
            break;
        }
    });
    return result;
}

float SDL_GetFloatProperty(SDL_PropertiesID props, const char* name, float default_value)
{
    float result = default_value;
    withProperty(props, name, [&](const Property& p) {
        switch (p.type) {
        case SDL_PROPERTY_TYPE_FLOAT:
            result = p.real;
            break;
        case SDL_PROPERTY_TYPE_NUMBER:
            // Numbers beyond 2^24 can lose their low digits in a float.
            result = float(p.number);
            break;
        case SDL_PROPERTY_TYPE_BOOLEAN:
            result = p.boolean ? 1.0f : 0.0f;
            break;
        case SDL_PROPERTY_TYPE_STRING:
            // Text with no number gives 0.0f, not the default.
            result = strtof(p.text.c_str(), nullptr);
            break;
        default:
            break;
        }
    });
    return result;
}

bool SDL_GetBooleanProperty(SDL_PropertiesID props, const char* name, bool default_value)
{
    bool result = default_value;
    withProperty(props, name, [&](const Property& p) {
        switch (p.type) {
        case SDL_PROPERTY_TYPE_BOOLEAN:
            result = p.boolean;
            break;
        case SDL_PROPERTY_TYPE_NUMBER:
            result = p.number != 0;
            break;
        case SDL_PROPERTY_TYPE_FLOAT:
            result = p.real != 0.0f;
            break;
        case SDL_PROPERTY_TYPE_STRING:
            // Only exactly "true" or "1" counts as true; "TRUE" or "yes" gives false.
            result = p.text == "true" || p.text == "1";
            break;
        default:
            break;
        }
    });
    return result;
}

void* SDL_GetPointerProperty(SDL_PropertiesID props, const char* name, void* default_value)
{
    void* result = default_value;
    withProperty(props, name, [&](const Property& p) {
        // Only a pointer-typed property answers; any other type keeps the default.
        if (p.type == SDL_PROPERTY_TYPE_POINTER)
            result = p.pointer;
    });
    return result;
}
