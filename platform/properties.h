// properties.h: stand-in for the Android system property store.
// Values come from an in-process store; a name missing there falls back to the environment
// variable KAZ_PROP_<NAME>, where NAME is the property name upper-cased with every character
// other than a letter or digit turned into '_' (camera.bokeh.log_level -> KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL).
#ifndef KAZ_PLATFORM_PROPERTIES_H
#define KAZ_PLATFORM_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

#define KAZ_PROP_VALUE_MAX 92

// Copies the value (at most KAZ_PROP_VALUE_MAX - 1 characters) into value and returns its length;
// an absent property gives "" and 0.
int __system_property_get(const char* name, char* value);

// Test and host controls of the store.
void kazPropertySet(const char* name, const char* value);
void kazPropertyClear(const char* name);
// Empties the store; the environment is still consulted.
void kazPropertyClearAll(void);
// 0: ignore the environment (tests), non-zero: consult it (the default).
void kazPropertyUseEnvironment(int use);

#ifdef __cplusplus
}
#endif

#endif
