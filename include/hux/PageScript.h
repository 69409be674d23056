// The script side of pages, for natives that receive a page script's values.
#pragma once
#include "hux/Export.h"

struct JsValue;

class Page {
public:
    // 1 when the value is a page script's Page object whose page is open, else 0.
    HUX_EXPORT static int IsOpen(JsValue* page);
};
