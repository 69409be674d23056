// qorReg: the system registry, a tree of typed keys kept in one text file.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

extern "C" {

// The underlying type is fixed to int32_t, the same type the two key-info calls write through
// their type pointer.
enum : int32_t { QOR_REG_TYPE_DIR = 1, QOR_REG_TYPE_INT = 2, QOR_REG_TYPE_STR = 3, QOR_REG_TYPE_BIN = 4 };

// The fields pack without padding: 4 + 256 + 4 + 8 = 272 bytes.
struct QorRegParam {
    uint32_t regtype;  // 1
    char name[256];    // empty
    uint32_t nameLength;
    uint32_t reserved[2];  // not read
};

// Registry, category and key handles share this one integer type, so the compiler does not catch
// one passed in place of another.
typedef uint32_t QorRegHandle;

HOST_API int qorRegOpenRegistry(const QorRegParam* param, int mode, QorRegHandle* handle);
HOST_API int qorRegCloseRegistry(QorRegHandle handle);
HOST_API int qorRegFlushRegistry(QorRegHandle handle);
HOST_API int qorRegOpenCategory(QorRegHandle handle, const char* path, int mode,
                                QorRegHandle* category);
HOST_API int qorRegCloseCategory(QorRegHandle category);
HOST_API int qorRegFlushCategory(QorRegHandle category);
// Looks the key up by name and gives its handle, which qorRegGetKeyValue takes together with the
// category.
HOST_API int qorRegGetKeyInfo(QorRegHandle category, const char* name, QorRegHandle* key,
                              int32_t* type, uint32_t* size);
HOST_API int qorRegGetKeyValue(QorRegHandle category, QorRegHandle key, void* buffer,
                               uint32_t size);
HOST_API int qorRegGetKeyInfoByName(QorRegHandle category, const char* name, int32_t* type,
                                    uint32_t* size);
HOST_API int qorRegGetKeyValueByName(QorRegHandle category, const char* name, void* buffer,
                                     uint32_t size);
// Takes bytes and their count but no type, so a caller cannot state the key's type here.
HOST_API int qorRegSetKeyValue(QorRegHandle category, const char* name, const void* buffer,
                               uint32_t size);
}
