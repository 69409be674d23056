// The user-agent style sheet, in a file of its own so that a program drawing beside the engine
// with the same sheet links nothing else of it.
#include "EnginePage.h"

namespace EnginePage {

namespace {

// litehtml brings no default style sheet; this is the stand-in's own.
constexpr const char kUserAgentStyle[] = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, h1, h2, h3, h4, h5, h6, ol, p, ul,
center, hr, menu, dir, pre, listing, xmp, plaintext, header, footer, nav, section, article, aside, main,
figure, figcaption, details, summary, legend, search, hgroup, dialog { display: block; }
head, script, style, title, meta, link, base, template, noscript, area, map, param, datalist, [hidden]
{ display: none; }
html { color: #000000; }
body { margin: 6px; font-family: sans-serif; font-size: 14px; line-height: 1.2; }
br { display: block; }
p, dl, ul, ol, menu, dir, blockquote, figure, pre, listing, xmp, plaintext { margin-top: 8px; margin-bottom: 8px; }
dd dl, dd ol, dd ul, dl dl, dl ol, dl ul, ol dl, ol ol, ol ul, ul dl, ul ol, ul ul { margin-top: 0; margin-bottom: 0; }
h1 { font-size: 24px; font-weight: bold; margin: 10px 0; }
h2 { font-size: 20px; font-weight: bold; margin: 9px 0; }
h3 { font-size: 17px; font-weight: bold; margin: 8px 0; }
h4, h5, h6 { font-size: 14px; font-weight: bold; margin: 8px 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 83%; }
big { font-size: 120%; }
sub { vertical-align: sub; font-size: 83%; position: relative; top: 0.3em; }
sup { vertical-align: super; font-size: 83%; position: relative; top: -0.5em; }
pre, listing, xmp, plaintext, code, kbd, samp, tt { font-family: monospace; }
pre, listing, xmp, plaintext { white-space: pre; }
mark { background-color: #ffff00; color: #000000; }
a[href] { color: #0b3ba8; text-decoration: underline; }
ul, ol, menu, dir { padding-left: 24px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul, ul menu, ol menu { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 24px; }
blockquote { margin-left: 24px; margin-right: 24px; }
center { text-align: -webkit-center; }
[dir=rtl] { text-align: right; }
[dir=ltr] { text-align: left; }
hr { border: 1px solid #808080; margin: 6px 0; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
input, select, textarea { display: inline-block; width: 120px; height: 16px; border: 1px solid #767676;
  background-color: #ffffff; }
button { display: inline-block; border: 1px solid #767676; background-color: #e0e0e0; padding: 1px 6px;
  text-align: center; }
)css";

}  // namespace

// Hands out the sheet's own static array, so the pointer stays valid for the whole run, the caller
// frees nothing, and the text ends in a null byte. The array is built at compile time and never
// written, so any thread may call this, even during static initialisation. When changing the
// sheet, mind that weight counts before order: [hidden] comes before table's display rule yet
// still hides a table, as an attribute selector outweighs an element name. Likewise a ul inside a
// ul matches both ul and ul ul, and takes the circle and the zero top and bottom margins of the
// two-name rules.
const char* UserAgentStyle() { return kUserAgentStyle; }

}  // namespace EnginePage
