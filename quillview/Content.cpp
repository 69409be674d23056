// Content types, save folders and the helper table.
#include "quillview/QuillViewContent.h"

#include <cstring>

#include "hux/Heap.h"

namespace {

// Maps downloaded content to a numeric type and a save folder, and picks the helper that should
// open it. Classification tries the MIME type first, then the extension, and the resulting type
// indexes the folder table. Helpers are rows in one shared HelperTable, which can be filled from
// built-in defaults and extended or trimmed at run time. Rows hold pointers to names and lists
// rather than copies, so whatever they point to must outlive the table.
const char* const kSaveFolders[kContentTypeCount] = {
    "/VEL/COMMON",        "/VEL/MINIGAME",          "/VEL/PHOTO",         "/VEL/MUSIC",
    "/MP_ROOT",           "/MP_ROOT",               "/VEL/GAME/UPDATE",   "/VEL/COMMON",
    "/VEL/SYSTEM/VQPLAYER", "/MLE_ROOT",            "/MLE_ROOT",          "/MPE_ROOT",
    "/DCIM",              "/PICTURE",               "/MUSIC",             "/VIDEO",
    "/RKMIRV/VQ/RC_DATA", "/RKMIRV/VQ/REGISTER",    "/VIDEO/MIRU_CLIP",   "/VIDEO/KAVO_EDIT",
    "/VEL/THEME",         "/RKTOBU/GUIDE",          "/RKTOBU/NB",         "/VEL/SCREENSHOT",
    "/VEL/RSSCH/IMPORT",  "/VEL/RADIOPLAYER",
};

struct TypedName {
    const char* name;
    int type;
};

// Compared as prefixes in order, and the first match wins, so specific entries must stay above the
// general "video/" ones. "video/vnd.mirv.mlv-m4q" gives 9, while "video/mp4" falls through to 15.
// Entries must be lower case, because only the input is lowered.
const TypedName kMimePrefixes[] = {
    {"video/x-mirv-mp4-m4v", 4},
    {"video/x-vel-mp4-m4v", 4},
    {"video/vnd.mirv.mp4-m4v", 4},
    {"video/vnd.mirv.mp4-ma", 5},
    {"video/vnd.mirv.mlv-m4q", 9},
    {"video/vnd.mirv.mlv-maq", 10},
    {"video/vnd.mirv.mgv-ma", 11},
    {"video/vnd.mirv.mvp-ma", 15},
    {"video/vnd.mirv.pvl", 15},
    {"video/", 15},
    {"x-video/", 15},
    {"audio/", 14},
    {"x-audio/", 14},
    {"application/x-vel-vqr", 8},
    {"application/x-wendra-rcd", 16},
    {"application/x-wendra-erd", 17},
    {"application/x-vel-radio-skin", 25},
    {"application/x-vel-update", 6},
    {"application/x-vel-theme", 20},
    {"application/x-tobu-nobo-guide", 21},
    {"application/x-tobu-nobo-nbmap", 22},
};
static_assert(sizeof kMimePrefixes / sizeof kMimePrefixes[0] == 21);

// Compared as whole words, in lower case, so order does not matter here.
const TypedName kExtensions[] = {
    {"jpg", 13}, {"jpeg", 13}, {"png", 13}, {"gif", 13}, {"bmp", 13}, {"tif", 13}, {"tiff", 13},
    {"mp3", 14}, {"m4a", 14},  {"3gp", 14}, {"wav", 14}, {"wma", 14}, {"vn3", 14},
    {"mp4", 15}, {"m4v", 15},  {"avi", 15},
    {"vqr", 8},  {"rcd", 16},  {"erd", 17}, {"zdk", 25}, {"zbk", 6},  {"zth", 20},
    {"sbk", 21}, {"sb2", 21},  {"opml", 24},
};
static_assert(sizeof kExtensions / sizeof kExtensions[0] == 25);

const int kTypeList1[] = {13, 14, 15, 7, 2, 3, 4, 5};
const int kTypeList2[] = {12, 13, 2, 23, 18, 19, 21, 7};
const int kTypeList3[] = {4, 5, 9, 10, 11, 8, 16, 17, 25, 6, 21, 22, 24};

// Copies at most `limit` characters, lower-casing ASCII capitals only.
void CopyLower(char* out, const char* text, size_t limit) {
    size_t i = 0;
    for (; i < limit && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    out[i] = '\0';
}

// Two nulls count as equal, and a null never equals a string, so strcmp is not reached with a
// null.
bool Equal(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// 1 when the null-ended list holds the text.
bool ListHolds(const char* const* list, const char* text) {
    if (!list) return false;
    for (; *list; ++list)
        if (Equal(*list, text)) return true;
    return false;
}

const char* const kDlaidMimes[] = {"application/vnd.mirv.dstartup", "application/x-vel-dstartup", nullptr};
const char* const kDlaidExtensions[] = {"xds", "xpd", nullptr};
const char* const kUrlFileMimes[] = {"", nullptr};
const char* const kUrlFileExtensions[] = {"opml", nullptr};
const char* const kFeedMimes[] = {"text/xml", "application/xml", "application/rdf+xml", "application/rss+xml",
                                  nullptr};
const char* const kFeedExtensions[] = {"xml", nullptr};
const char* const kSysDataMimes[] = {"application/x-vel-theme", nullptr};
const char* const kSysDataExtensions[] = {"zth", nullptr};
const char* const kNoEntries[] = {nullptr};
const char* const kEmptyEntry[] = {"", nullptr};

const HelperModuleDescription kDlaidModule = {"flash0:/tzo/module/dlaid.zmo", "flash0:/tzo/resource/dlaid.rco",
                                              80, 1};
const HelperModuleDescription kFeedModule = {"flash0:/tzo/module/feedkeeper.zmo",
                                             "flash0:/tzo/resource/feedkeeper.rco", 80, 1};

const HelperRecord kDefaultRows[] = {
    {"dlaid", "sysHelperDlaid", 0, 0, kDlaidMimes, kDlaidExtensions, &kDlaidModule},
    {"dlaid_urlfile", "sysHelperDlaidUrlFile", 0, 1, kUrlFileMimes, kUrlFileExtensions, &kDlaidModule},
    {"feedkeeper", "sysHelperFeedkeeper", 0, 1, kFeedMimes, kFeedExtensions, &kFeedModule},
    {"dlaid_sysdata", "sysHelperDlaidSysData", 0, 1, kSysDataMimes, kSysDataExtensions, &kDlaidModule},
    {"dlaid_urlfile", "sysHelperDlaidUrlFile", 0, 1, kNoEntries, kEmptyEntry, &kDlaidModule},
};

// Compares addresses, not text: two rows with the same words in different arrays count as
// different.
bool SameRow(const HelperRecord& a, const HelperRecord& b) {
    return a.name == b.name && a.method == b.method && a.kind == b.kind && a.keepSource == b.keepSource &&
           a.mimeTypes == b.mimeTypes && a.extensions == b.extensions && a.description == b.description;
}

}  // namespace

// An unknown MIME type is not an error: it returns 0 with type 0, which lets
// QuillViewClassifyContent go on to the extension. Only a null string gives -1.
int QuillViewMimeType(const char* mime, int* outType) {
    if (!mime) return -1;
    char lower[kMimeCopyLimit + 1];
    CopyLower(lower, mime, kMimeCopyLimit);
    int type = 0;
    for (const TypedName& row : kMimePrefixes) {
        if (std::strncmp(lower, row.name, std::strlen(row.name)) == 0) {
            type = row.type;
            break;
        }
    }
    if (outType) *outType = type;
    return 0;
}

int QuillViewExtensionType(const char* extension, int* outType) {
    if (!extension) return -1;
    char lower[kExtensionCopyLimit + 1];
    CopyLower(lower, extension, kExtensionCopyLimit);
    int type = 0;
    for (const TypedName& row : kExtensions) {
        if (std::strcmp(lower, row.name) == 0) {
            type = row.type;
            break;
        }
    }
    if (outType) *outType = type;
    return 0;
}

// For "image/jpeg" with extension "JPG", no prefix matches, the extension gives 13 and the folder
// is "/PICTURE". A null MIME type fails even when the extension is known, while a null extension
// matters only if the MIME type gave 0. The type is written before the folder lookup, so it may be
// set even when the call returns -1.
int QuillViewClassifyContent(const char* extension, const char* mime, int* outType, const char** outFolder,
                             int /*hostFlag*/) {
    int type = 0;
    if (QuillViewMimeType(mime, &type) != 0) return -1;
    if (type == 0 && QuillViewExtensionType(extension, &type) != 0) return -1;
    if (outType) *outType = type;
    return QuillViewSaveFolderOf(type, outFolder);
}

// The counts are written by hand and must change together with the arrays. The lists are static,
// so the caller must not free them.
int QuillViewContentTypeList(int list, int* outCount, const int** outList, int /*hostFlag*/) {
    if (!outCount || !outList) return -1;
    switch (list) {
    case 1: *outCount = 8; *outList = kTypeList1; return 0;
    case 2: *outCount = 8; *outList = kTypeList2; return 0;
    case 3: *outCount = 13; *outList = kTypeList3; return 0;
    default: return -1;
    }
}

int QuillViewSaveFolderOf(int type, const char** outFolder) {
    if (!outFolder) return -1;
    // A type outside the table still yields the common folder, along with -1, so the caller has a
    // folder to use either way.
    if (type < 0 || type >= kContentTypeCount) {
        *outFolder = kCommonFolder;
        return -1;
    }
    *outFolder = kSaveFolders[type];
    return 0;
}

// Four passes run over the whole table, so a stronger kind of match beats an earlier row, and row
// order only decides within a pass. With the default rows, MIME "text/xml" and extension "xds"
// give feedkeeper: the MIME pass finds it before the extension pass could reach dlaid. The outputs
// are written only on success.
int QuillViewFindHelper(const char* extension, const char* mime, const char** outName, int* outKeepSource) {
    const HelperTable& table = QuillViewHelperTable();
    bool hasExtension = extension && *extension;
    bool hasMime = mime && *mime;
    const HelperRecord* found = nullptr;
    for (int pass = 1; pass <= 4 && !found; ++pass) {
        for (int i = 0; i < table.Count() && !found; ++i) {
            const HelperRecord* row = table.Row(i);
            switch (pass) {
            case 1:
                // Takes rows whose first MIME entry is empty, meaning they are chosen by extension
                // ahead of any MIME match. The null test on the first entry is needed for lists
                // that hold only their terminator, such as kNoEntries.
                if (hasExtension && row->mimeTypes && row->mimeTypes[0] && row->mimeTypes[0][0] == '\0' &&
                    ListHolds(row->extensions, extension))
                    found = row;
                break;
            case 2:
                if (hasMime && ListHolds(row->mimeTypes, mime)) found = row;
                break;
            case 3:
                if (hasExtension && ListHolds(row->extensions, extension)) found = row;
                break;
            default:
                // Last resort: a row listing the empty extension takes anything, even when neither
                // extension nor MIME type was given.
                if (ListHolds(row->extensions, "")) found = row;
                break;
            }
        }
    }
    if (!found) return -1;
    if (outName) *outName = found->name;
    if (outKeepSource) *outKeepSource = found->keepSource;
    return 0;
}

HelperTable::~HelperTable() {
    Clear();
    qorHuxHeap2Free(m_rows);
}

void HelperTable::Clear() {
    for (int i = 0; i < m_count; ++i) qorHuxHeap2Free(m_rows[i]);
    m_count = 0;
    qorHuxHeap2Free(m_rows);
    m_rows = nullptr;
    m_capacity = 0;
}

// Moves the pointer array to a new block; capacity must not be below m_count. If the allocation
// fails, the old array and its rows are left as they were.
bool HelperTable::Reserve(int capacity) {
    auto rows = static_cast<HelperRecord**>(qorHuxHeap2Malloc(sizeof(HelperRecord*) * capacity));
    if (!rows) return false;
    if (m_count) std::memcpy(rows, m_rows, sizeof(HelperRecord*) * m_count);
    qorHuxHeap2Free(m_rows);
    m_rows = rows;
    m_capacity = capacity;
    return true;
}

// Each row gets its own block, so a returned pointer stays valid when the array grows or shrinks,
// until that row is removed or the table is cleared.
const HelperRecord* HelperTable::Append(const HelperRecord& row) {
    if (m_count == m_capacity && !Reserve(m_capacity + kGrowth)) return nullptr;
    auto stored = static_cast<HelperRecord*>(qorHuxHeap2Malloc(sizeof(HelperRecord)));
    if (!stored) return nullptr;
    *stored = row;
    m_rows[m_count++] = stored;
    return stored;
}

// Skips the duplicate check of AddRow, so a second call without Clear adds the rows again.
void HelperTable::AppendDefaults() {
    for (const HelperRecord& row : kDefaultRows) Append(row);
}

// Returns the stored row if an identical one exists, so a null result means that an allocation
// failed.
const HelperRecord* HelperTable::AddRow(const HelperRecord& row) {
    for (int i = 0; i < m_count; ++i)
        if (SameRow(*m_rows[i], row)) return m_rows[i];
    return Append(row);
}

void HelperTable::AddRows(const HelperRecord* rows, int count) {
    if (!rows) return;
    for (int i = 0; i < count; ++i) AddRow(rows[i]);
}

// Removes the first match only; a name held by two rows, like "dlaid_urlfile" in the defaults,
// needs two calls.
void HelperTable::RemoveByName(const char* name) {
    for (int i = 0; i < m_count; ++i) {
        if (!Equal(m_rows[i]->name, name)) continue;
        qorHuxHeap2Free(m_rows[i]);
        std::memmove(m_rows + i, m_rows + i + 1, sizeof(HelperRecord*) * (m_count - i - 1));
        --m_count;
        // Shrinks by one step only when more than two are spare, so more than kGrowth free places
        // remain and alternating adds and removals do not reallocate each time. If Reserve fails,
        // the larger array simply stays.
        if (m_capacity - m_count > 2 * kGrowth) Reserve(m_capacity - kGrowth);
        return;
    }
}

const HelperRecord* HelperTable::Row(int index) const {
    return index >= 0 && index < m_count ? m_rows[index] : nullptr;
}

const HelperRecord* HelperTable::FindByName(const char* name) const {
    for (int i = 0; i < m_count; ++i)
        if (Equal(m_rows[i]->name, name)) return m_rows[i];
    return nullptr;
}

// Compares addresses without reading through the pointer, so it can be asked about a row that may
// already have been removed.
bool HelperTable::Holds(const HelperRecord* row) const {
    for (int i = 0; i < m_count; ++i)
        if (m_rows[i] == row) return true;
    return false;
}

HelperTable& QuillViewHelperTable() {
    static HelperTable table;
    return table;
}
