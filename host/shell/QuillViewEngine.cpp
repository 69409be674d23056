// libhuxhost's engine calls: each finds its library in the module service's table and calls its
// operation, or fails while no module has published it.
#include "huxhost/shell/QuillViewEngine.h"

#include "huxhost/kernel/ModuleService.h"

namespace {

// The published table when it is at least as large as the one this host knows.
template <typename Table>
const Table* Library(const char* name) {
    // Nothing is cached here: each call asks the service again and uses whatever it answers at
    // that moment.
    auto table = static_cast<const Table*>(ModuleService::FindLibrary(name));
    // The size member is read before any operation, because in a shorter table the later
    // operations would lie past its end. A longer table passes, so operations may be added after
    // the known ones without breaking this host.
    return table && table->size >= sizeof(Table) ? table : nullptr;
}

// Op is deduced as the whole function pointer type, so Result cannot be deduced and each caller
// names it. It stands first in the list so that Op and Args can still be left to deduction.
template <typename Result, typename Op, typename... Args>
Result CallUi(Op QorQVUIModule::*op, Args... args) {
    const QorQVUIModule* table = Library<QorQVUIModule>(kQorQVUILibrary);
    // An operation left null in a full-sized table gives the same code as a missing library, so a
    // caller cannot tell the two apart. The table is tested first because the member is read
    // through it.
    if (!table || !(table->*op)) return kEngineLibraryAbsent;
    return (table->*op)(args...);
}

// Works like CallUi on a separate library, so either one can be absent while the other answers.
// The result is fixed as int, which leaves nothing for the callers to name.
template <typename Op, typename... Args>
int CallAuth(Op QorQVAuthModule::*op, Args... args) {
    const QorQVAuthModule* table = Library<QorQVAuthModule>(kQorQVAuthLibrary);
    if (!table || !(table->*op)) return kEngineLibraryAbsent;
    return (table->*op)(args...);
}

}  // namespace

extern "C" {

// Pointers in these wrappers are handed on unread, so a null one reaches the operation, which has
// to deal with it.
int qorQVUIStart(EngineCallbackTable* block) { return CallUi<int>(&QorQVUIModule::start, block); }
int qorQVUIStop(void) { return CallUi<int>(&QorQVUIModule::stop); }
int qorQVUISetNetwork(int on) { return CallUi<int>(&QorQVUIModule::setNetwork, on); }
int qorQVUIOpenUrl(const char* address, const char* target, int flags) {
    return CallUi<int>(&QorQVUIModule::openUrl, address, target, flags);
}
int qorQVUIUpdate(int one, EngineWord timer1, EngineWord timer2, EngineWord timer3) {
    return CallUi<int>(&QorQVUIModule::update, one, timer1, timer2, timer3);
}
int qorQVUIDraw(void* drawArgument, int displayField) {
    return CallUi<int>(&QorQVUIModule::draw, drawArgument, displayField);
}
int qorQVUIKey(int code, int pressed, int repeat) {
    return CallUi<int>(&QorQVUIModule::key, code, pressed, repeat);
}
int qorQVUICursor(int x, int y) { return CallUi<int>(&QorQVUIModule::cursor, x, y); }
int qorQVUIDialogResult(int kind, EngineWord value, int flag) {
    return CallUi<int>(&QorQVUIModule::dialogResult, kind, value, flag);
}
int qorQVUISetClosing(int closing) { return CallUi<int>(&QorQVUIModule::setClosing, closing); }
int qorQVUIAddBookmark(const char* first, const char* second, const char* empty, void* rowWord3) {
    return CallUi<int>(&QorQVUIModule::addBookmark, first, second, empty, rowWord3);
}
int qorQVUISaveSettings(const void* block) {
    return CallUi<int>(&QorQVUIModule::saveSettings, block);
}
// The one call here that returns an EngineWord: the absent code is converted to that type too, so
// compare the answer with the converted value.
EngineWord qorQVUIQuery(int query, EngineWord a, EngineWord b, EngineWord c) {
    return CallUi<EngineWord>(&QorQVUIModule::query, query, a, b, c);
}
int qorQVUIHelperQuery(EngineWord* out, EngineWord a, EngineWord b, EngineWord c) {
    return CallUi<int>(&QorQVUIModule::helperQuery, out, a, b, c);
}
int qorQVUIHelperRequest(EngineWord a, EngineWord b, EngineWord c, EngineWord d) {
    return CallUi<int>(&QorQVUIModule::helperRequest, a, b, c, d);
}
int qorQVUIGetHeapUsePeak(int one, const EngineWord* nativeWords) {
    return CallUi<int>(&QorQVUIModule::getHeapUsePeak, one, nativeWords);
}

int qorQVAuthOpen(void* context, const EngineWord* nativeWords) {
    return CallAuth(&QorQVAuthModule::open, context, nativeWords);
}
int qorQVAuthSetProxy(void* context, const char* token) {
    return CallAuth(&QorQVAuthModule::setProxy, context, token);
}
int qorQVAuthClose(void* context) { return CallAuth(&QorQVAuthModule::close, context); }

}  // extern "C"
