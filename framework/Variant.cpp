// Typed parameter values and the description of a plug-in to load.
#include "hux/Plugin.h"

// Only the two numeric types convert, and a string or other type gives 0. The range tests come
// before the cast because casting a float that doesn't fit is undefined.
intptr_t Variant::GetInt() const {
    switch (type) {
        case kInt: return number.integer;
        case kFloat: {
            // Truncated toward zero; values outside the integer's range saturate.
            const float value = number.real;
            // NaN is the one value that differs from itself, so this sends it to 0.
            if (!(value == value)) return 0;
            // The literal rounds to exactly 2^63, which a 64-bit integer can't hold, so equality
            // saturates too.
            if (value >= 9.2233720e18f) return INTPTR_MAX;
            if (value <= -9.2233720e18f) return INTPTR_MIN;
            return static_cast<intptr_t>(value);
        }
        default: return 0;
    }
}

float Variant::GetFloat() const {
    switch (type) {
        // Large integers lose precision here: 16777217 comes back as 16777216.0.
        case kInt: return static_cast<float>(number.integer);
        case kFloat: return number.real;
        default: return 0.0f;
    }
}

// Numbers are not formatted, so a variant that isn't a string yields a default String8.
String8 Variant::GetString() const {
    String8 copy;
    if (type == kString) copy.AssignFrom(text);
    return copy;
}

PluginLoadParam::PluginLoadParam()
    : create(nullptr),
      start(nullptr),
      stop(nullptr),
      exit(nullptr),
      resourceImage(nullptr),
      drawPriority(100),
      poolSize(0),
      sharedPool(nullptr),
      interfaceVersion(0),
      moduleOption(0),
      flags(kDefaultFlags),
      destroyHook(nullptr),
      destroyHookData(0) {}

// Pointers are copied as they stand, so both objects refer to the same pool, image and hook. A new
// member must be added here by hand.
PluginLoadParam::PluginLoadParam(const PluginLoadParam& source)
    : create(source.create),
      start(source.start),
      stop(source.stop),
      exit(source.exit),
      resourceImage(source.resourceImage),
      drawPriority(source.drawPriority),
      poolSize(source.poolSize),
      sharedPool(source.sharedPool),
      params(source.params),
      interfaceVersion(source.interfaceVersion),
      moduleOption(source.moduleOption),
      flags(source.flags),
      destroyHook(source.destroyHook),
      destroyHookData(source.destroyHookData) {
    name.AssignFrom(source.name);
    callerName.AssignFrom(source.callerName);
    resourcePath.AssignFrom(source.resourcePath);
    modulePath.AssignFrom(source.modulePath);
}
