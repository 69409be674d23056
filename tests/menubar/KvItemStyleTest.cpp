// The item draw object's layers, parameters, styles and label layout.
#include <cmath>

#include "tests/menubar/KvItemFixture.h"

using namespace kvtest;
namespace E = KvElement;

// Nine planes and the title exist from the start but hidden. The overlay, accents, focus plate,
// strips and side text are null until a style creates them, so code must check for null before
// using them.
TEST_F(KvItemTest, FreshObjectIsStyleZeroWithEveryLayerHidden) {
    EXPECT_EQ(m_draw->Style(), 0);
    for (int e : {E::kIcon, E::kMarker, E::kGlow, E::kBadge, E::kBadgeShadow, E::kLine, E::kLineBackdrop,
                  E::kIconShadow, E::kMarkerShadow}) {
        EXPECT_EQ(P(e)->m_visible, 0) << e;
    }
    EXPECT_EQ(T(E::kTitle)->m_visible, 0);
    EXPECT_EQ(T(E::kSideText), nullptr);
    for (int e : {E::kOverlay, E::kAccent, E::kFocusPlate, E::kAccent2, E::kAccentShadow, 17, 22}) {
        EXPECT_EQ(P(e), nullptr) << e;
    }
    EXPECT_EQ(m_draw->SpareParams()->m_blend, 9u);
    EXPECT_EQ(m_draw->ShadowParams()->m_blend, 3u);
    // The icon is at the origin, so the badge's position equals its default offset from the icon.
    EXPECT_V4(P(E::kBadge)->m_position, -28, 15, 0, 1);
    EXPECT_XY(P(E::kBadgeShadow)->m_position, -26, 13);
    EXPECT_XY(P(E::kLine)->m_position, -56, 0);
    EXPECT_XY(P(E::kLine)->m_size, 336, 4);
    // The backdrop is derived from the line: 11 further left, 2 less in y and 26 wider, so -56
    // becomes -67 and 336 becomes 362.
    EXPECT_XY(P(E::kLineBackdrop)->m_position, -67, -2);
    EXPECT_XY(P(E::kLineBackdrop)->m_size, 362, 20);
    // This is the title colour shared by all items, so the check depends on other tests putting
    // the standard value back.
    EXPECT_V4(T(E::kTitle)->m_style.topColor, 0.73f, 0.78f, 0.82f, 1.0f);
    // An item without any texture or string already counts as ready.
    EXPECT_EQ(m_draw->IsReady(), 1);

    // A texture shows the icon at its size (style 0 keeps the unfocused scale at 1.0).
    EXPECT_EQ(m_draw->SetTexture(Texture(64, 32), E::kIcon), 0);
    EXPECT_EQ(P(E::kIcon)->m_visible, 1);
    EXPECT_XY(P(E::kIcon)->m_size, 64, 32);
    // Setting an empty surface is allowed: it answers 0 and hides the icon again.
    EXPECT_EQ(m_draw->SetTexture(SurfaceRef(), E::kIcon), 0);
    EXPECT_EQ(P(E::kIcon)->m_visible, 0);
}

// A table of what each style sets up. Styles 2 and 12 are left out because part of their result
// comes from the style before them; StyleEdgeCases covers both.
TEST_F(KvItemTest, StylesSetWidthsLineMarkerAndCreatedLayers) {
    struct Case {
        int style;
        float title, subtitle, lineX, lineWidth, unfocusedScale;
        int mode, fade;
        float markerX;  // NaN: not placed
        bool overlay, accent, sideText;
    };
    // NaN marks styles for which the marker's position isn't checked. It can't be tested with ==,
    // since NaN is unequal to itself, hence isnan below.
    const float kNo = NAN;
    const Case cases[] = {
        {0, 336, 336, -56, 336, 1.0f, 2, 1, kNo, false, false, false},
        {1, 327, 327, -56, 327, 1.0f, 1, 3, kNo, false, false, false},
        {3, 214, 324, 21, 324, 1.0f, 3, 3, kNo, false, false, true},
        {4, 287, 242, 42, 287, 1.0f, 2, 1, 337, true, false, false},
        {5, 305, 233, 34, 305, 1.0f, 2, 3, 344, true, false, false},
        {6, 335, 263, 54, 335, 0.5f, 2, 1, 394, false, false, false},
        {7, 287, 287, 42, 287, 1.0f, 2, 1, 333, false, true, false},
        {8, 302, 302, 81, 302, 0.5625f, 2, 1, kNo, true, false, false},
        {9, 287, 242, 42, 287, 1.0f, 2, 1, 337, true, true, false},
        {10, 322, 322, 81, 322, 1.0f, 2, 2, kNo, false, false, false},
        {11, 395, 251, 34, 305, 1.0f, 2, 3, 344, true, false, false},
        {13, 302, 302, 81, 302, 0.5625f, 2, 1, kNo, true, false, false},
        {14, 219, 336, 21, 324, 1.0f, 1, 3, kNo, false, true, true},
        {15, 279, 279, 21, 324, 1.0f, 2, 3, 25, false, true, true},
        {16, 279, 324, 21, 324, 1.0f, 2, 3, kNo, false, true, false},
        {17, 219, 324, 21, 324, 1.0f, 2, 3, kNo, false, false, true},
        {18, 322, 322, 53, 322, 0.5625f, 2, 1, kNo, true, false, false},
        {19, 336, 336, -56, 336, 1.0f, 2, 1, kNo, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A new object for each style is needed because created layers stay and some styles keep
        // earlier widths; otherwise the null checks would depend on the table's order.
        TearDown();
        SetUp();
        EXPECT_EQ(m_draw->SetParamInt(50, c.style), 0);
        EXPECT_EQ(m_draw->Style(), c.style);
        // The text widths are set apart from the line's width: style 11 has a 395 wide title over
        // a 305 wide line.
        EXPECT_FLOAT_EQ(T(E::kTitle)->m_size.x, c.title);
        EXPECT_FLOAT_EQ(T(E::kSubtitle)->m_size.x, c.subtitle);
        EXPECT_FLOAT_EQ(P(E::kLine)->m_position.x, c.lineX);
        EXPECT_FLOAT_EQ(P(E::kLine)->m_size.x, c.lineWidth);
        EXPECT_FLOAT_EQ(m_draw->UnfocusedIconScale(), c.unfocusedScale);
        EXPECT_EQ(m_draw->LayoutMode(), c.mode);
        EXPECT_EQ(m_draw->FadeMode(), c.fade);
        if (!std::isnan(c.markerX)) {
            EXPECT_FLOAT_EQ(P(E::kMarker)->m_position.x, c.markerX);
        }
        EXPECT_EQ(P(E::kOverlay) != nullptr, c.overlay);
        EXPECT_EQ(P(E::kAccent) != nullptr, c.accent);
        EXPECT_EQ(T(E::kSideText) != nullptr, c.sideText);
        // Style 9 is the exception with a shadow offset of 2; the other styles in the table use 3.
        EXPECT_FLOAT_EQ(m_draw->ShadowOffset().x, c.style == 9 ? 2.0f : 3.0f);
    }
}

// Covers the cases where the result depends on the previous style or on parameter 51, so the order
// of the calls below matters.
TEST_F(KvItemTest, StyleEdgeCases) {
    // Style 12 right after style 0 lays out under style 0's geometry; a later relayout moves it.
    EXPECT_EQ(m_draw->SetParamInt(50, 12), 0);
    EXPECT_XY(P(E::kLine)->m_position, -56, 0);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_size.x, 336);
    // Parameter 51 packs two values: layout mode 2 in the low half and fade mode 1 in the high
    // half. Setting a layout mode lays the item out again, and this time with style 12's own
    // geometry, 42 and 287.
    EXPECT_EQ(m_draw->SetParamInt(51, 2 | 1 << 16), 0);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_position.x, 42);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_size.x, 287);

    // Layout mode 6 in style 4: x = 8 - 42, title at alignment 1.
    m_draw->SetParamInt(50, 4);
    m_draw->SetParamInt(51, 6);
    EXPECT_XY(P(E::kLine)->m_position, -34, 0);
    int align = 0;
    T(E::kTitle)->GetParamInt(14, &align);
    EXPECT_EQ(align, 1);
    // The title sits 1 to the right of the line's anchor, -34 + 1, and 1 below 0 in y.
    EXPECT_XY(T(E::kTitle)->m_position, -33, -1);

    // Low half 0 changes only the text-fade mode.
    m_draw->SetParamInt(51, 3 << 16);
    // 3 << 16 has a low half of 0, so the fade mode becomes 3 while layout mode 6 and the line's
    // position stay.
    EXPECT_EQ(m_draw->FadeMode(), 3);
    EXPECT_EQ(m_draw->LayoutMode(), 6);
    EXPECT_XY(P(E::kLine)->m_position, -34, 0);

    // Layout modes 3-5 lower the line; the texts follow its anchor.
    m_draw->SetParamInt(51, 4);
    // The line drops to y = -19 and the rest is worked out from it: the title at -19 + 4 = -15,
    // the subtitle level with the line, the backdrop at 42 - 11 = 31 and -19 - 2 = -21.
    EXPECT_XY(P(E::kLine)->m_position, 42, -19);
    EXPECT_XY(T(E::kTitle)->m_position, 43, -15);
    EXPECT_XY(T(E::kSubtitle)->m_position, 43, -19);
    EXPECT_XY(P(E::kLineBackdrop)->m_position, 31, -21);

    // Style 2 after style 6 keeps widths and scale, the line takes style 2's geometry.
    m_draw->SetParamInt(50, 6);
    // The widths 335 and 263 and the scale 0.5 come from style 6, so the same style number can
    // give different items depending on what was set before it.
    m_draw->SetParamInt(50, 2);
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_size.x, 335);
    EXPECT_FLOAT_EQ(T(E::kSubtitle)->m_size.x, 263);
    EXPECT_FLOAT_EQ(m_draw->UnfocusedIconScale(), 0.5f);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_position.x, 42);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_size.x, 336);

    // Style 11: the text anchor 90 px left of the line, the tickers' clip cleared.
    m_draw->SetParamInt(50, 11);
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_position.x, 34 + 1 - 90);
    // Starts at 1 so that a read which leaves the variable alone can't pass as a cleared clip.
    int clip = 1;
    T(E::kTitle)->GetParamInt(35, &clip);
    EXPECT_EQ(clip, 0);

    // Refused styles change nothing.
    EXPECT_EQ(m_draw->SetParamInt(50, 20), -1);
    EXPECT_EQ(m_draw->SetParamInt(50, -1), -1);
    EXPECT_EQ(m_draw->Style(), 11);
}

TEST_F(KvItemTest, ObjectParameters) {
    const Vector4 red = V(1, 0, 0, 1);
    // Ids 53 to 57 fill Colour(0) to Colour(4) in that order.
    for (int id = 53; id <= 57; ++id) EXPECT_EQ(m_draw->SetParamVector(id, &red), 0);
    EXPECT_V4(m_draw->Colour(4), 1, 0, 0, 1);
    EXPECT_EQ(m_draw->SetParamVector(58, &red), 0);
    EXPECT_EQ(m_draw->SetParamVector(59, &red), 0);
    EXPECT_V4(m_draw->TextColour(), 1, 0, 0, 1);
    const Vector4 offset = V(5, 6);
    EXPECT_EQ(m_draw->SetParamVector(61, &offset), 0);
    EXPECT_XY(m_draw->BadgeOffset(), 5, 6);
    EXPECT_EQ(m_draw->SetParamInt(60, 2), 0);
    // Each group of render parameters has its own blend value. Parameter 60 reaches the spare set
    // alone, and parameter 6 changes the base set without touching the others.
    EXPECT_EQ(m_draw->SpareParams()->m_blend, 2u);
    EXPECT_EQ(m_draw->Params()->m_blend, 1u);
    EXPECT_EQ(m_draw->ShadowParams()->m_blend, 3u);
    EXPECT_EQ(m_draw->SetParamInt(6, 7), 0);  // the base render parameters
    EXPECT_EQ(m_draw->Params()->m_blend, 7u);

    // Strip modes (style 5 makes the strips); the call answers the base setter's -1.
    m_draw->SetParamInt(50, 5);
    // Strips 18 and 19 get textures so that the smaller modes below have something to release.
    m_draw->SetTexture(Texture(8, 8), 18);
    m_draw->SetTexture(Texture(8, 8), 19);
    // The strips are placed although the call answers -1, so callers can't take this result as a
    // failure.
    EXPECT_EQ(m_draw->SetParamInt(52, 3), -1);
    // Strips are spaced 8 apart and centred on the icon: 8, 0, -8 for three, and 4, -4 for two.
    // Plane 22 takes strip 19's place plus the shadow offset: -8 + 3 = -5 and 0 - 3 = -3.
    EXPECT_FLOAT_EQ(P(17)->m_position.x, 8);
    EXPECT_FLOAT_EQ(P(18)->m_position.x, 0);
    EXPECT_FLOAT_EQ(P(19)->m_position.x, -8);
    EXPECT_XY(P(22)->m_position, -5, -3);
    EXPECT_EQ(m_draw->SetParamInt(52, 2), -1);
    EXPECT_FLOAT_EQ(P(18)->m_position.x, -4);
    // Going from three strips to two releases and hides the third but leaves the second its
    // texture; mode 1 then releases the second as well.
    EXPECT_FALSE(P(19)->m_texture);
    EXPECT_EQ(P(19)->m_visible, 0);
    EXPECT_TRUE(P(18)->m_texture);
    m_draw->SetParamInt(52, 1);
    EXPECT_FALSE(P(18)->m_texture);
    // A mode outside the range is stored as 0, not refused.
    m_draw->SetParamInt(52, 7);
    EXPECT_EQ(m_draw->StripMode(), 0);
}

TEST_F(KvItemTest, ElementRoutingAndSideEffects) {
    // Unknown ids are refused; a missing created layer is a quiet no-op.
    const Vector4 v = V(1, 2);
    // 23 and -1 are the ids just outside the elements 0 to 22. An id within the range whose layer
    // hasn't been created, like the accent in style 0, answers 0 instead.
    EXPECT_EQ(m_draw->SetElementParamVector(23, 16, &v), -1);
    EXPECT_EQ(m_draw->SetElementParamVector(-1, 16, &v), -1);
    EXPECT_EQ(m_draw->SetElementParamVector(E::kAccent, 16, &v), 0);
    EXPECT_EQ(m_draw->SetTexture(Texture(4, 4), 23), -1);
    EXPECT_EQ(m_draw->SetTexture(Texture(4, 4), E::kAccent), 0);
    SurfaceRef out;
    // For a missing layer the getter reports success with an empty surface, so callers have to
    // test the surface and not the result.
    EXPECT_EQ(m_draw->GetTexture(&out, E::kAccent), 0);
    EXPECT_FALSE(out);
    // The line is a plane, not a text, so it can't take a string.
    EXPECT_EQ(m_draw->SetString(String16(u"x"), E::kLine), -1);

    // Edge mode 3 on the icon reaches both frames (the icon itself ignores it).
    EXPECT_EQ(m_draw->SetElementParamInt(E::kIcon, 26, 3), 0);
    // The mode must be on the frames before the size is set, because it makes them take the icon's
    // size plus a margin.
    EXPECT_EQ(P(E::kIconShadow)->m_edgeMode, 3u);
    EXPECT_EQ(P(E::kGlow)->m_edgeMode, 3u);

    // Then an icon size sizes the frames with their margins.
    const Vector4 size = V(100, 50);
    m_draw->SetElementParamVector(E::kIcon, 18, &size);
    EXPECT_XY(P(E::kIcon)->m_size, 100, 50);
    // The shadow adds 16 to each side length and the glow 40: 100 x 50 gives 116 x 66 and 140 x
    // 90.
    EXPECT_XY(P(E::kIconShadow)->m_size, 116, 66);
    EXPECT_XY(P(E::kGlow)->m_size, 140, 90);

    // Badge positions are relative to the icon.
    const Vector4 icon = V(10, 20);
    m_draw->DoSetElementParamVector(E::kIcon, 16, &icon);
    m_draw->SetElementParamVector(E::kBadge, 16, &v);
    // The badge was given (1, 2), and the icon's (10, 20) is added to it.
    EXPECT_XY(P(E::kBadge)->m_position, 11, 22);

    // Texts: strings show them; HideText with 24 hides all, with 7 nothing.
    EXPECT_EQ(m_draw->SetString(String16(u"a"), E::kTitle), 0);
    EXPECT_EQ(m_draw->SetString(String16(u"b"), E::kSubtitle), 0);
    EXPECT_EQ(T(E::kTitle)->m_visible, 1);
    EXPECT_EQ(m_draw->HideText(7), -1);
    EXPECT_EQ(T(E::kTitle)->m_visible, 1);
    EXPECT_EQ(m_draw->HideText(24), 0);
    EXPECT_EQ(T(E::kTitle)->m_visible, 0);
    EXPECT_EQ(T(E::kSubtitle)->m_visible, 0);
}

TEST_F(KvItemTest, TextureSizingRules) {
    // Style 6 shows an unfocused 100 x 100 icon at half size.
    m_draw->SetParamInt(50, 6);
    // A texture's own size is multiplied by the unfocused scale: 100 * 0.5 = 50.
    m_draw->SetTexture(Texture(100, 100), E::kIcon);
    EXPECT_XY(P(E::kIcon)->m_size, 50, 50);

    // The overlay of style 4 takes (30, 24) whatever its texture.
    m_draw->SetParamInt(50, 4);
    m_draw->SetTexture(Texture(64, 64), E::kOverlay);
    EXPECT_XY(P(E::kOverlay)->m_size, 30, 24);
    // The badge keeps its own size.
    m_draw->SetTexture(Texture(64, 64), E::kBadge);
    // A 64 x 64 texture leaves the badge at 17 x 17, unlike the icon, which takes its size from
    // the texture.
    EXPECT_XY(P(E::kBadge)->m_size, 17, 17);

    // Style 9: an accent frame not in edge mode 3 sits at (-20, 0) and hides the focus plate.
    m_draw->SetParamInt(50, 9);
    EXPECT_EQ(P(E::kFocusPlate)->m_visible, 1);
    // The accent is not in edge mode 3 yet, so it is placed beside the icon at its fixed spot and
    // the focus plate has to give way to it.
    m_draw->SetTexture(Texture(40, 40), E::kAccent);
    EXPECT_XY(P(E::kAccent)->m_position, -20, 0);
    EXPECT_EQ(P(E::kFocusPlate)->m_visible, 0);
    m_draw->SetElementParamInt(E::kAccent, 26, 3);
    EXPECT_EQ(P(E::kAccentShadow)->m_edgeMode, 3u);
    // Position and size are worked out when a texture is set, so it is set again after the mode
    // change. In edge mode 3 the accent adds 16 to the texture: 40 + 16 = 56.
    m_draw->SetTexture(Texture(40, 40), E::kAccent);
    EXPECT_XY(P(E::kAccent)->m_position, 0, 0);
    EXPECT_XY(P(E::kAccent)->m_size, 56, 56);
    m_draw->SetTexture(Texture(40, 40), E::kAccentShadow);
    // The accent's shadow sits at style 9's offset of 2 and adds 26 to its texture: 40 + 26 = 66.
    EXPECT_XY(P(E::kAccentShadow)->m_position, 2, -2);
    EXPECT_XY(P(E::kAccentShadow)->m_size, 66, 66);
}

// The title colour belongs to all items together. An object built after the change starts with it,
// while an existing one takes it over when ApplyTitleColor is called.
TEST_F(KvItemTest, TitleColourIsSharedAndReapplied) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    qorHuxSetKvItemTitleColor(grey);
    PhKvItemDraw other(nullptr);
    EXPECT_V4(other.Text(E::kTitle)->m_style.topColor, 0.5f, 0.5f, 0.5f, 1.0f);
    const Vector4 faded = V(1, 1, 1, 0.25f);
    // The title gets an alpha of its own first. Applying the shared colour must replace red, green
    // and blue but keep that 0.25, or a faded title would jump back to full strength.
    m_draw->DoSetElementParamVector(E::kTitle, 38, &faded);
    m_draw->ApplyTitleColor();
    EXPECT_V4(T(E::kTitle)->m_style.topColor, 0.5f, 0.5f, 0.5f, 0.25f);
    const float standard[4] = {0.73f, 0.78f, 0.82f, 1.0f};
    // The shared colour outlives this test's objects, so the standard value is put back for tests
    // that expect it in a new object.
    qorHuxSetKvItemTitleColor(standard);
}
