// The script engine: loads compiled page scripts ("ZUPT" images) into script contexts and runs
// them. This header gathers the family; see the Js*.h headers for each part.
#pragma once
#include "hux/JsArray.h"
#include "hux/JsContext.h"
#include "hux/JsError.h"
#include "hux/JsFunction.h"
#include "hux/JsHeap.h"
#include "hux/JsObject.h"
#include "hux/JsString.h"
#include "hux/JsValue.h"
#include "hux/JsVector.h"
