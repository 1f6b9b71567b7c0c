// Headless device contexts and drawing objects over Cairo image surfaces; text through Pango.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/constants.h"
#include "platform/headless/headless_state.h"
#include "vst3/string16.h"

namespace varnolith::platform::headless {

namespace {

// Win32's DT_RIGHT and DT_BOTTOM values, which only this file uses.
constexpr UINT kDtRight = 0x00000002;
constexpr UINT kDtBottom = 0x00000008;

// COLORREF keeps red in the low byte, green in the next and blue in the third: 0x00FF8000 gives
// red 0, green 128/255 and blue 1.
void setColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// Antialiasing is off so an integer rectangle covers whole pixels exactly. A null target, as in a
// context without a bitmap, or an empty size draws nothing.
void fillPixels(cairo_surface_t* target, int left, int top, int width, int height, COLORREF colour) {
  if (!target || width <= 0 || height <= 0) return;
  cairo_t* cr = cairo_create(target);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  setColour(cr, colour);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
}

}  // namespace

// An empty face, "Segoe UI" and "System" become Liberation Sans; any other face is passed on by
// name.
std::string substituteFace(const std::u16string& face) {
  if (face.empty() || face == u"Segoe UI" || face == u"System") return "Liberation Sans";
  return Steinberg::utf16ToUtf8(face);
}

PangoLayout* createTextLayout(PangoFontMap* fontMap, const DrawingObject& font, const std::u16string& text,
                              UINT format, int width) {
  // A negative height is the em size in pixels; a positive one the cell height, about 1.2 em.
  const int pixels = font.height < 0 ? -font.height : (font.height > 0 ? font.height * 5 / 6 : 13);
  PangoContext* pango = pango_font_map_create_context(fontMap);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(pango, options);
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_layout_new(pango);
  g_object_unref(pango);  // the layout keeps its own reference
  const std::string utf8 = Steinberg::utf16ToUtf8(text);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, substituteFace(font.face).c_str());
  pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
  // The Win32 weights 400 and 600 match Pango's normal and semibold numbers, so the value passes
  // unchanged.
  pango_font_description_set_weight(description, static_cast<PangoWeight>(font.weight));
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  // Single-line text gets no width and does not wrap. Word-break text wraps at the rectangle's
  // width and takes its alignment from Pango. With neither flag, lines break only at newlines, and
  // DrawTextW places the block itself.
  if (format & kDtSingleLine) {
    pango_layout_set_single_paragraph_mode(layout, TRUE);
  } else if (format & kDtWordBreak) {
    // At least 1, so a zero or negative rectangle still gives Pango a positive width.
    pango_layout_set_width(layout, std::max(width, 1) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (format & kDtCenter) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    // Set after centring, so right alignment wins when both flags are given.
    if (format & kDtRight) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  }
  return layout;
}

PangoLayout* cachedTextLayout(HeadlessWindowSystem::State& s, const DrawingObject& font, const std::u16string& text,
                              UINT format, int width) {
  // The key holds only what changes the layout. Width and alignment count only for wrapped text,
  // so single-line text of any rectangle width shares one layout.
  LayoutKey key{text, font.face, font.height, font.weight, 0, 0};
  if (format & kDtSingleLine) {
    key.flags = kDtSingleLine;
  } else if (format & kDtWordBreak) {
    key.flags = format & (kDtWordBreak | kDtCenter | kDtRight);
    key.width = std::max(width, 1);
  }
  if (const auto found = s.layouts.find(key); found != s.layouts.end()) return found->second;
  // At kLayoutsKept the whole cache is released at once, not only its oldest entry.
  if (s.layouts.size() >= kLayoutsKept) {
    for (auto& [k, layout] : s.layouts) g_object_unref(layout);
    s.layouts.clear();
  }
  PangoLayout* layout = createTextLayout(s.fontMap, font, text, format, width);
  // If the insertion throws, the new layout is released and the exception passes on, so no layout
  // is leaked or left half-stored.
  try {
    s.layouts.emplace(std::move(key), layout);
  } catch (...) {
    g_object_unref(layout);
    throw;
  }
  return layout;
}

// Each new context starts with the stock brush, pen and font. Only memory contexts get the stock
// bitmap; a window context has none.
HDC HeadlessWindowSystem::State::addContext(Context context) {
  context.brush = stockBrush;
  context.pen = stockPen;
  context.font = stockFont;
  context.bitmap = context.memory ? stockBitmap : nullptr;
  const std::uintptr_t handle = allocateHandle();
  contexts.emplace(handle, context);
  return reinterpret_cast<HDC>(handle);
}

// Objects still selected into this context lose that mark before it goes, so DeleteObject will
// accept them afterwards.
void HeadlessWindowSystem::State::removeContext(HDC dc) {
  auto it = contexts.find(reinterpret_cast<std::uintptr_t>(dc));
  if (it == contexts.end()) return;
  for (HGDIOBJ object : {it->second.brush, it->second.pen, it->second.font, it->second.bitmap}) {
    if (DrawingObject* o = findObject(object); o && o->selectedInto == dc) o->selectedInto = nullptr;
  }
  contexts.erase(it);
}

// A memory context takes its source's window, which its drawn-text records then name. An unknown
// source fails; a null one gives a context without a window.
HDC HeadlessWindowSystem::CreateCompatibleDC(HDC dc) {
  std::lock_guard lock(state_->mutex);
  Context context;
  context.memory = true;
  if (dc) {
    Context* source = state_->findContext(dc);
    if (!source) return nullptr;
    context.window = source->window;
  }
  return state_->addContext(context);
}

HBITMAP HeadlessWindowSystem::CreateCompatibleBitmap(HDC dc, int width, int height) {
  std::lock_guard lock(state_->mutex);
  if (!state_->findContext(dc) || width <= 0 || height <= 0) return nullptr;
  DrawingObject bitmap{ObjectKind::Bitmap};
  // An RGB24 surface stores each pixel as one 32-bit word with the top byte unused, which pixel()
  // relies on.
  bitmap.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  return static_cast<HBITMAP>(state_->addObject(bitmap));
}

// A bitmap can go only into a memory context, and not while it is selected into another one;
// selecting it points that context's drawing at its surface.
HGDIOBJ HeadlessWindowSystem::SelectObject(HDC dc, HGDIOBJ object) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  Context* context = s.findContext(dc);
  DrawingObject* o = s.findObject(object);
  if (!context || !o) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case ObjectKind::Brush: slot = &context->brush; break;
    case ObjectKind::Pen: slot = &context->pen; break;
    case ObjectKind::Font: slot = &context->font; break;
    case ObjectKind::Bitmap:
      if (!context->memory || (o->selectedInto && o->selectedInto != dc)) return nullptr;
      slot = &context->bitmap;
      context->target = o->surface;
      break;
  }
  HGDIOBJ previous = std::exchange(*slot, object);
  // Stock objects never record a context, so one stock object can be in many contexts at once.
  // Other objects move their mark from the old selection to the new one.
  if (DrawingObject* p = s.findObject(previous); p && !p->stock) p->selectedInto = nullptr;
  if (!o->stock) o->selectedInto = dc;
  return previous;
}

BOOL HeadlessWindowSystem::BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                                  int sourceY, DWORD rop) {
  std::lock_guard lock(state_->mutex);
  Context* to = state_->findContext(dest);
  Context* from = state_->findContext(source);
  // Only SRCCOPY is supported; any other operation fails.
  if (!to || !from || rop != kSrcCopy) return 0;
  // With no surface on either side or an empty size there is nothing to copy, and the call still
  // succeeds.
  if (!to->target || !from->target || width <= 0 || height <= 0) return 1;
  // Flushing first makes pending drawing on the source part of the pixels that are read.
  cairo_surface_flush(from->target);
  cairo_t* cr = cairo_create(to->target);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The source is offset so that its point (sourceX, sourceY) lands on (x, y): x = 10 and sourceX
  // = 4 shift it by 6.
  cairo_set_source_surface(cr, from->target, x - sourceX, y - sourceY);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  return 1;
}

BOOL HeadlessWindowSystem::DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(state_->mutex);
  DrawingObject* o = state_->findObject(object);
  if (!o) return 0;
  // Stock objects are never freed, yet the call reports success.
  if (o->stock) return 1;
  if (o->selectedInto) return 0;  // still selected: the system refuses and the object leaks
  if (o->surface) cairo_surface_destroy(o->surface);
  state_->objects.erase(reinterpret_cast<std::uintptr_t>(object));
  return 1;
}

BOOL HeadlessWindowSystem::DeleteDC(HDC dc) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  // Only memory contexts can be deleted here; window contexts fail.
  if (!context || !context->memory) return 0;
  state_->removeContext(dc);
  return 1;
}

HBRUSH HeadlessWindowSystem::CreateSolidBrush(COLORREF colour) {
  std::lock_guard lock(state_->mutex);
  return static_cast<HBRUSH>(state_->addObject(DrawingObject{ObjectKind::Brush, false, colour}));
}

int HeadlessWindowSystem::FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  DrawingObject* o = state_->findObject(brush);
  if (!context || !rect || !o || o->kind != ObjectKind::Brush) return 0;
  // Right and bottom are exclusive, so a rectangle from 2 to 5 fills three columns.
  fillPixels(context->target, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, o->colour);
  return 1;
}

HPEN HeadlessWindowSystem::CreatePen(int style, int width, COLORREF colour) {
  if (style != kPsSolid) return nullptr;  // only solid pens are simulated
  std::lock_guard lock(state_->mutex);
  DrawingObject pen{ObjectKind::Pen, false, colour};
  // A width of 0 or less draws as one pixel.
  pen.width = std::max(width, 1);
  return static_cast<HPEN>(state_->addObject(pen));
}

BOOL HeadlessWindowSystem::MoveToEx(HDC dc, int x, int y, POINT* previous) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  if (!context) return 0;
  if (previous) *previous = context->position;
  context->position = POINT{x, y};
  return 1;
}

BOOL HeadlessWindowSystem::LineTo(HDC dc, int x, int y) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  if (!context) return 0;
  DrawingObject* pen = state_->findObject(context->pen);
  const int width = pen ? pen->width : 1;
  const COLORREF colour = pen ? pen->colour : 0;
  const POINT from = context->position;
  context->position = POINT{x, y};
  // Axis-parallel lines cover whole pixels: `width` rows or columns centred on the line, from the
  // start point up to but excluding the end point.
  const int across = width / 2;
  if (from.y == y && from.x != x) {
    const int left = x > from.x ? from.x : x + 1;
    fillPixels(context->target, left, y - across, std::abs(x - from.x), width, colour);
  } else if (from.x == x && from.y != y) {
    const int top = y > from.y ? from.y : y + 1;
    fillPixels(context->target, x - across, top, width, std::abs(y - from.y), colour);
  } else if (from.x != x && context->target) {
    cairo_t* cr = cairo_create(context->target);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
  }
  return 1;
}

HFONT HeadlessWindowSystem::CreateFontW(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD,
                                        DWORD, DWORD, DWORD, LPCWSTR faceName) {
  std::lock_guard lock(state_->mutex);
  DrawingObject font{ObjectKind::Font};
  font.height = height;
  // A weight of 0 means normal weight.
  font.weight = weight == 0 ? kFwNormal : weight;
  font.face = faceName ? std::u16string(faceName) : std::u16string();
  return static_cast<HFONT>(state_->addObject(font));
}

int HeadlessWindowSystem::SetBkMode(HDC dc, int mode) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  // Returns the earlier mode, or 0 for an unknown context or a mode that is neither transparent
  // nor opaque.
  if (!context || (mode != kTransparent && mode != kOpaque)) return 0;
  return std::exchange(context->bkMode, mode);
}

COLORREF HeadlessWindowSystem::SetTextColor(HDC dc, COLORREF colour) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  if (!context) return 0xFFFFFFFF;  // CLR_INVALID
  return std::exchange(context->textColour, colour);
}

int HeadlessWindowSystem::DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  Context* context = s.findContext(dc);
  if (!context || !text || !rect) return 0;
  // A negative count means the text runs up to its NUL.
  const std::u16string content = count < 0 ? std::u16string(text) : std::u16string(text, static_cast<std::size_t>(count));
  DrawingObject* font = s.findObject(context->font);
  if (format & kDtCalcRect) {
    // Measures as Win32 does: the rectangle grows or shrinks to the text, nothing is drawn.
    PangoLayout* measured = cachedTextLayout(s, *font, content, format, rect->right - rect->left);
    int textWidth = 0;
    int textHeight = 0;
    pango_layout_get_pixel_size(measured, &textWidth, &textHeight);
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }
  DrawnText record;
  record.window = context->window;
  record.text = content;
  record.rect = *rect;
  record.colour = context->textColour;
  record.height = font->height;
  record.weight = font->weight;
  record.face = font->face;
  record.format = format;
  // When the record list is full, its oldest half is dropped before the new record is added.
  if (s.drawnTexts.size() >= kDrawnTextsKept) {
    s.drawnTexts.erase(s.drawnTexts.begin(), s.drawnTexts.begin() + kDrawnTextsKept / 2);
  }
  s.drawnTexts.push_back(std::move(record));

  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  PangoLayout* layout = cachedTextLayout(s, *font, content, format, width);
  const bool singleLine = (format & kDtSingleLine) != 0;
  int textWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  int x = rect->left;
  int y = rect->top;
  // Centring and right alignment apply here only to text Pango does not wrap. Vertical centring
  // and bottom placement apply only to single-line text.
  const bool aligned = singleLine || !(format & kDtWordBreak);
  // A 100-pixel rectangle and 40-pixel text put x at left + 30.
  if (aligned && (format & kDtCenter)) x = rect->left + (width - textWidth) / 2;
  if (aligned && (format & kDtRight)) x = rect->right - textWidth;
  if (singleLine && (format & kDtVCenter)) y = rect->top + (height - textHeight) / 2;
  if (singleLine && (format & kDtBottom)) y = rect->bottom - textHeight;
  if (context->target && width > 0 && height > 0) {
    cairo_t* cr = cairo_create(context->target);
    cairo_rectangle(cr, rect->left, rect->top, width, height);
    // Clipping to the rectangle stops long text from drawing outside it.
    cairo_clip(cr);
    // The opaque background is always white and covers only the text's own box.
    if (context->bkMode == kOpaque) {
      setColour(cr, rgb(255, 255, 255));
      cairo_rectangle(cr, x, y, textWidth, textHeight);
      cairo_fill(cr);
    }
    setColour(cr, context->textColour);
    cairo_move_to(cr, x, y);
    // Brings the cached layout in line with this cairo context before it is drawn.
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
  }
  return textHeight;
}

BOOL HeadlessWindowSystem::GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  Context* context = s.findContext(dc);
  if (!context || !text || count < 0 || !size) return 0;
  const DrawingObject* font = s.findObject(context->font);
  // Measured as a single line with no wrap width, so the result shares the cache entry of
  // single-line DrawTextW calls.
  PangoLayout* layout = cachedTextLayout(s, *font, std::u16string(text, static_cast<std::size_t>(count)), kDtSingleLine, 0);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  *size = SIZE{width, height};
  return 1;
}

COLORREF HeadlessWindowSystem::pixel(HWND window, int x, int y) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  // Coordinates outside the window read as 0, the same value as black.
  if (!w || x < 0 || y < 0 || x >= w->width || y >= w->height) return 0;
  cairo_surface_flush(w->surface);
  const unsigned char* data = cairo_image_surface_get_data(w->surface);
  const int stride = cairo_image_surface_get_stride(w->surface);
  std::uint32_t value = 0;
  // The pixel at (3,2) with a stride of 400 starts at byte 2 × 400 + 3 × 4 = 812. Red sits in bits
  // 16 to 23, green in 8 to 15 and blue in 0 to 7 of the word.
  std::memcpy(&value, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
  return rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value));
}

bool HeadlessWindowSystem::savePng(HWND window, const std::string& path) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  return w && cairo_surface_write_to_png(w->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Fails for a context that has no drawing surface, such as a memory context with no bitmap
// selected.
bool HeadlessWindowSystem::saveContextPng(HDC dc, const std::string& path) {
  std::lock_guard lock(state_->mutex);
  Context* context = state_->findContext(dc);
  return context && context->target &&
         cairo_surface_write_to_png(context->target, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace varnolith::platform::headless
