// Named property sets: string, number, float, boolean and pointer values under string names.
#pragma once
#include <SDL3/SDL_stdinc.h>

typedef Uint32 SDL_PropertiesID;

typedef enum SDL_PropertyType {
    SDL_PROPERTY_TYPE_INVALID,
    SDL_PROPERTY_TYPE_POINTER,
    SDL_PROPERTY_TYPE_STRING,
    SDL_PROPERTY_TYPE_NUMBER,
    SDL_PROPERTY_TYPE_FLOAT,
    SDL_PROPERTY_TYPE_BOOLEAN
} SDL_PropertyType;

// A new, empty set; 0 on failure. Destroy it with SDL_DestroyProperties.
extern SDL_DECLSPEC SDL_PropertiesID SDLCALL SDL_CreateProperties(void);
extern SDL_DECLSPEC void SDLCALL SDL_DestroyProperties(SDL_PropertiesID props);
// The string is copied. A null value removes the property.
extern SDL_DECLSPEC bool SDLCALL SDL_SetStringProperty(SDL_PropertiesID props, const char* name, const char* value);
extern SDL_DECLSPEC bool SDLCALL SDL_SetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 value);
extern SDL_DECLSPEC bool SDLCALL SDL_SetFloatProperty(SDL_PropertiesID props, const char* name, float value);
extern SDL_DECLSPEC bool SDLCALL SDL_SetBooleanProperty(SDL_PropertiesID props, const char* name, bool value);
// A null value removes the property.
extern SDL_DECLSPEC bool SDLCALL SDL_SetPointerProperty(SDL_PropertiesID props, const char* name, void* value);
extern SDL_DECLSPEC bool SDLCALL SDL_HasProperty(SDL_PropertiesID props, const char* name);
extern SDL_DECLSPEC SDL_PropertyType SDLCALL SDL_GetPropertyType(SDL_PropertiesID props, const char* name);
extern SDL_DECLSPEC bool SDLCALL SDL_ClearProperty(SDL_PropertiesID props, const char* name);
// The Get functions convert between number, float, boolean and string where SDL3 does, and answer
// default_value when the property is absent or of an unconvertible type. Strings stay valid until the
// property changes or the set is destroyed.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetStringProperty(SDL_PropertiesID props, const char* name,
    const char* default_value);
extern SDL_DECLSPEC Sint64 SDLCALL SDL_GetNumberProperty(SDL_PropertiesID props, const char* name, Sint64 default_value);
extern SDL_DECLSPEC float SDLCALL SDL_GetFloatProperty(SDL_PropertiesID props, const char* name, float default_value);
extern SDL_DECLSPEC bool SDLCALL SDL_GetBooleanProperty(SDL_PropertiesID props, const char* name, bool default_value);
extern SDL_DECLSPEC void* SDLCALL SDL_GetPointerProperty(SDL_PropertiesID props, const char* name, void* default_value);
