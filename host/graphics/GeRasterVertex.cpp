// Vertex fetch and transform: reads vertices in every field format of the vertex type, blends
// morph copies, skins by the bone matrices, transforms by world, view and projection, lights
// and maps texture coordinates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "graphics/GeRasterInternal.h"

namespace GeRaster {

namespace {

// Turns raw vertex bytes into clip-space vertices. DecodeVertexFormat derives field offsets and
// strides from the type word, FetchVertex uses them to sum the morph copies into one Vertex, and
// Transformer::Transform skins and projects that vertex, calling Light when lighting is on. Fetch
// and Transformer must be given the same VertexFormat, because both go by its weight count and
// through flag. The Transformer's constructor caches the lighting and fog switches, the texture
// size and the eye position, so a change to any of these needs a new Transformer; Transform and
// Light read the remaining registers for each vertex.
constexpr uint32_t kThrough = 0x800000;
constexpr uint32_t kColour5650 = 4;
constexpr uint32_t kColour8888 = 7;
constexpr int kLights = 4;

enum MapMode : uint32_t { kMapUv = 0, kMapProjection = 1, kMapShade = 2 };
enum ProjectionSource : uint32_t { kFromPosition = 0, kFromUv = 1, kFromUnitNormal = 2, kFromNormal = 3 };
enum LightType : uint32_t { kDirectional = 0, kPoint = 1, kSpot = 2 };
enum LightKind : uint32_t { kAmbientDiffuse = 0, kDiffuseSpecular = 1, kPoweredDiffuse = 2 };

// Bytes per component: code 0 means the field is absent, 1 is 8-bit, 2 is 16-bit and 3 is a 32-bit
// float.
uint32_t ComponentSize(uint32_t code) { return code == 0 ? 0 : (code == 1 ? 1 : (code == 2 ? 2 : 4)); }

template <typename T>
T Load(const uint8_t* at) {
    // Copying the bytes avoids a misaligned or wrongly typed read, since the source is a plain
    // byte pointer.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A signed fixed-point or float component; 8- and 16-bit values are fractions unless raw.
float Signed(uint32_t code, const uint8_t* at, bool raw) {
    switch (code) {
        case 1: return raw ? float(Load<int8_t>(at)) : float(Load<int8_t>(at)) / 128.0f;
        case 2: return raw ? float(Load<int16_t>(at)) : float(Load<int16_t>(at)) / 32768.0f;
        default: return Load<float>(at);
    }
}

// Fractions here reach almost 2: the 8-bit value 128 is 1.0 and 255 is about 1.99, so a weight or
// texture coordinate of exactly 1 can be expressed.
float Unsigned(uint32_t code, const uint8_t* at, bool raw) {
    switch (code) {
        case 1: return raw ? float(at[0]) : float(at[0]) / 128.0f;
        case 2: return raw ? float(Load<uint16_t>(at)) : float(Load<uint16_t>(at)) / 32768.0f;
        default: return Load<float>(at);
    }
}

// Vertex colour formats 4 to 7 are laid out like pixel formats 0 to 3.
void ColourOf(uint32_t code, const uint8_t* at, float out[4]) {
    // The 16-bit formats must read two bytes, as the field is no wider than that.
    const uint32_t raw = code == kColour8888 ? Load<uint32_t>(at) : Load<uint16_t>(at);
    const uint32_t c = DecodeColour(raw, code - kColour5650);
    // Channels stay in 0 to 255, the scale of Vertex and ClipVertex colours, whereas Rgb gives 0
    // to 1 for the lighting sums.
    for (int i = 0; i < 4; ++i) out[i] = float((c >> (8 * i)) & 0xFF);
}

void Rgb(uint32_t colour, float out[3]) {
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
}

// p x M for a 4x3 matrix; w is 1 for points and 0 for directions.
void Apply43(const float* m, const float p[3], float w, float out[3]) {
    // The result is built in a temporary so that out may be the same array as p.
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = p[0] * m[c] + p[1] * m[3 + c] + p[2] * m[6 + c] + w * m[9 + c];
    std::memcpy(out, r, sizeof r);
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalise(float v[3]) {
    float length = std::sqrt(Dot(v, v));
    // A zero vector stays zero instead of becoming NaN, and its later dot products are then 0.
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= length;
}

bool Finite(const Vertex& v) {
    // The whole Vertex is walked as one float array from position on, so position must stay its
    // first member and every member must be made of floats.
    const float* fields = v.position;
    for (size_t i = 0; i < sizeof(Vertex) / sizeof(float); ++i)
        if (!std::isfinite(fields[i])) return false;
    return true;
}

}  // namespace

// A register carries the upper 24 bits of a single-precision float in its low 24 bits; the shift
// drops the top byte and leaves the lowest mantissa bits zero. For example 0x3F8000 becomes
// 0x3F800000, which is 1.0.
float FloatRegister(uint32_t value) { return std::bit_cast<float>(value << 8); }

bool DecodeVertexFormat(uint32_t vertexType, VertexFormat* f) {
    f->texture = vertexType & 3;
    f->colour = (vertexType >> 2) & 7;
    f->normal = (vertexType >> 5) & 3;
    f->position = (vertexType >> 7) & 3;
    f->weight = (vertexType >> 9) & 3;
    f->index = (vertexType >> 11) & 3;
    // The three-bit counts are stored less one, giving 1 to 8. The weight count is set even when
    // the format has no weights, so users must test f->weight first.
    f->weightCount = ((vertexType >> 14) & 7) + 1;
    f->morphCount = ((vertexType >> 18) & 7) + 1;
    f->through = (vertexType & kThrough) != 0;
    // Colour codes 1 to 3 name no format. On this return the offsets and sizes have not been
    // written.
    if (f->colour >= 1 && f->colour <= 3) return false;

    uint32_t size = 0, widest = 1;
    auto add = [&](uint32_t component, uint32_t count) {
        if (component == 0) return size;
        // Rounds up to a multiple of the component size, which must be a power of two: a 2-byte
        // component after 3 bytes starts at 4.
        size = (size + component - 1) & ~(component - 1);
        uint32_t at = size;
        size += component * count;
        widest = std::max(widest, component);
        return at;
    };
    // The order of these calls is the order of the fields in memory, because each call advances
    // the running size; swapping two of them moves the offsets.
    f->offsetWeight = add(ComponentSize(f->weight), f->weightCount);
    f->offsetTexture = add(ComponentSize(f->texture), 2);
    f->offsetColour = add(f->colour == 0 ? 0 : (f->colour == kColour8888 ? 4 : 2), 1);
    f->offsetNormal = add(ComponentSize(f->normal), 3);
    f->offsetPosition = add(ComponentSize(f->position), 3);
    // Pads a copy so that the next one starts aligned for its widest component. An 8888 colour
    // with a 16-bit position takes 4 + 6 = 10 bytes, padded to 12.
    f->morphSize = (size + widest - 1) & ~(widest - 1);
    f->size = f->morphSize * f->morphCount;
    return true;
}

bool FetchVertex(const VertexFormat& f, const uint8_t* vertices, uint32_t n, const Registers& registers,
                 Vertex* out) {
    *out = Vertex{};
    // The index is widened to 64 bits before multiplying so that a large index cannot wrap. The
    // caller must supply readable memory up to the end of vertex n.
    const uint8_t* base = vertices + uint64_t{n} * f.size;
    for (uint32_t m = 0; m < f.morphCount; ++m) {
        // With a single copy the morph weight registers are ignored. Otherwise the copies are
        // summed without normalising: positions 8 and 16 with weights 0.25 and 0.75 give 2 + 12 =
        // 14.
        const float weight = f.morphCount == 1 ? 1.0f : FloatRegister(registers[kRegMorphWeight + m]);
        const uint8_t* at = base + m * f.morphSize;
        if (f.weight) {
            const uint32_t size = ComponentSize(f.weight);
            for (uint32_t i = 0; i < f.weightCount; ++i)
                out->weights[i] += weight * Unsigned(f.weight, at + f.offsetWeight + i * size, false);
        }
        if (f.texture) {
            const uint32_t size = ComponentSize(f.texture);
            // Through-mode coordinates are kept raw, as texels, which is why Transform does not
            // scale them by the texture size.
            for (int i = 0; i < 2; ++i)
                out->uv[i] += weight * Unsigned(f.texture, at + f.offsetTexture + i * size, f.through);
        }
        if (f.colour) {
            float colour[4];
            ColourOf(f.colour, at + f.offsetColour, colour);
            for (int i = 0; i < 4; ++i) out->colour[i] += weight * colour[i];
        }
        if (f.normal) {
            const uint32_t size = ComponentSize(f.normal);
            for (int i = 0; i < 3; ++i)
                out->normal[i] += weight * Signed(f.normal, at + f.offsetNormal + i * size, f.through);
        }
        if (f.position) {
            const uint32_t size = ComponentSize(f.position);
            for (int i = 0; i < 3; ++i) {
                const uint8_t* field = at + f.offsetPosition + i * size;
                // Through-mode depth is unsigned; everything else is signed.
                float value = (f.through && i == 2) ? Unsigned(f.position, field, true)
                                                    : Signed(f.position, field, f.through);
                out->position[i] += weight * value;
            }
        }
    }
    // Float fields or morph weights can bring in NaN or infinity; false tells the caller not to
    // use the vertex, although out has been filled.
    return Finite(*out);
}

Transformer::Transformer(const EngineState& state, const VertexFormat& format)
    : m_state(state), m_format(format) {
    const Registers& r = state.registers;
    m_lighting = !format.through && (r[kRegLighting] & 1);
    m_fog = !format.through && (r[kRegFog] & 1);
    // The register holds the base-two logarithm of the size, capped at 10: 9 gives 512, and
    // anything from 10 up gives 1024.
    m_textureWidth = float(1u << std::min<uint32_t>(r[kRegTextureSize] & 0xF, 10));
    m_textureHeight = float(1u << std::min<uint32_t>((r[kRegTextureSize] >> 8) & 0xF, 10));
    // The eye sits where the view matrix takes the origin: -T R^T for rotation R, translation T.
    const float* v = state.view;
    // This holds for a view matrix without scaling. With an identity rotation and translation (0,
    // 0, -5), the eye comes out at (0, 0, 5).
    for (int c = 0; c < 3; ++c) m_eye[c] = -(v[9] * v[c * 3] + v[10] * v[c * 3 + 1] + v[11] * v[c * 3 + 2]);
}

// Works in world space, where the lights and m_eye also are. Colours are summed in 0 to 1 and
// written out in 0 to 255.
void Transformer::Light(const float position[3], const float normal[3], const float vertexColour[4],
                        bool hasColour, float out[4]) const {
    const Registers& r = m_state.registers;
    // Each bit lets the vertex colour replace one material colour: 1 ambient, 2 diffuse, 4
    // specular. Without a vertex colour the bits are ignored, so the material registers hold.
    const uint32_t materialBits = hasColour ? r[kRegColourMaterial] : 0;
    float ambient[3], diffuse[3], specular[3], emissive[3], scene[3];
    Rgb(r[kRegMaterialAmbient], ambient);
    Rgb(r[kRegMaterialDiffuse], diffuse);
    Rgb(r[kRegMaterialSpecular], specular);
    Rgb(r[kRegEmissive], emissive);
    Rgb(r[kRegAmbient], scene);
    float alpha = float(r[kRegMaterialAlpha] & 0xFF) / 255.0f;
    for (int i = 0; i < 3; ++i) {
        const float fromVertex = vertexColour[i] / 255.0f;
        if (materialBits & 1) ambient[i] = fromVertex;
        if (materialBits & 2) diffuse[i] = fromVertex;
        if (materialBits & 4) specular[i] = fromVertex;
    }
    // Alpha follows the ambient bit; the lights do not affect it.
    if (materialBits & 1) alpha = vertexColour[3] / 255.0f;
    const float power = FloatRegister(r[kRegSpecularPower]);

    float n[3] = {normal[0], normal[1], normal[2]};
    if (r[kRegNormalReversal] & 1)
        for (float& c : n) c = -c;
    Normalise(n);
    float toEye[3] = {m_eye[0] - position[0], m_eye[1] - position[1], m_eye[2] - position[2]};
    Normalise(toEye);

    float colour[3];
    // This part remains even when every light is off.
    for (int i = 0; i < 3; ++i) colour[i] = emissive[i] + scene[i] * ambient[i];
    for (int light = 0; light < kLights; ++light) {
        if (!(r[kRegLightEnable + light] & 1)) continue;
        const uint32_t typeWord = r[kRegLightType + light];
        const uint32_t type = (typeWord >> 8) & 3, kind = typeWord & 3;
        float lightPosition[3], direction[3], lightAmbient[3], lightDiffuse[3], lightSpecular[3];
        for (int i = 0; i < 3; ++i) {
            lightPosition[i] = FloatRegister(r[kRegLightPosition + 3 * light + i]);
            direction[i] = FloatRegister(r[kRegLightDirection + 3 * light + i]);
        }
        Rgb(r[kRegLightAmbient + 3 * light], lightAmbient);
        Rgb(r[kRegLightAmbient + 3 * light + 1], lightDiffuse);
        Rgb(r[kRegLightAmbient + 3 * light + 2], lightSpecular);

        float toLight[3];
        float factor = 1.0f;
        if (type == kDirectional) {
            // A directional light's position registers hold the direction towards it, so distance
            // and attenuation play no part.
            std::memcpy(toLight, lightPosition, sizeof toLight);
        } else {
            for (int i = 0; i < 3; ++i) toLight[i] = lightPosition[i] - position[i];
            const float d = std::sqrt(Dot(toLight, toLight));
            const float k = FloatRegister(r[kRegLightAttenuation + 3 * light]) +
                            FloatRegister(r[kRegLightAttenuation + 3 * light + 1]) * d +
                            FloatRegister(r[kRegLightAttenuation + 3 * light + 2]) * d * d;
            // The cap at 1 keeps a near light from being amplified, and a sum of zero or less
            // counts as no attenuation. With coefficients 1, 0 and 0.25 at distance 2, k is 2 and
            // the factor 0.5.
            factor = k > 0.0f ? std::min(1.0f / k, 1.0f) : 1.0f;
        }
        // Must come after the distance is measured, since it reduces the vector to unit length.
        Normalise(toLight);
        if (type == kSpot) {
            Normalise(direction);
            // The sign is turned because toLight runs from the surface to the light and direction
            // runs outward from the light; a vertex on the spot's axis gets cosine 1.
            const float cosine = -Dot(toLight, direction);
            const float cutoff = FloatRegister(r[kRegSpotCutoff + light]);
            factor *= cosine < cutoff ? 0.0f : std::pow(cosine, FloatRegister(r[kRegSpotExponent + light]));
        }
        float lit = std::max(Dot(n, toLight), 0.0f);
        if (kind == kPoweredDiffuse) lit = std::pow(lit, power);
        float shine = 0.0f;
        // A surface facing away from the light gets no highlight, even if the half vector would
        // give one.
        if (kind == kDiffuseSpecular && lit > 0.0f) {
            float half[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]};
            Normalise(half);
            shine = std::pow(std::max(Dot(n, half), 0.0f), power);
        }
        // The factor scales the ambient term too, so a vertex outside the spot's cone receives
        // nothing from that light.
        for (int i = 0; i < 3; ++i)
            colour[i] += factor * (lightAmbient[i] * ambient[i] + lightDiffuse[i] * diffuse[i] * lit +
                                   lightSpecular[i] * specular[i] * shine);
    }
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(colour[i], 0.0f, 1.0f) * 255.0f;
    out[3] = std::clamp(alpha, 0.0f, 1.0f) * 255.0f;
}

ClipVertex Transformer::Transform(const Vertex& v) const {
    const Registers& r = m_state.registers;
    ClipVertex out{};
    out.fog = 1.0f;
    const bool hasColour = m_format.colour != 0;
    if (hasColour) {
        std::memcpy(out.colour, v.colour, sizeof out.colour);
    } else {
        // Without a vertex colour the material's ambient colour stands in.
        const uint32_t c = r[kRegMaterialAmbient];
        out.colour[0] = float(c & 0xFF), out.colour[1] = float((c >> 8) & 0xFF);
        out.colour[2] = float((c >> 16) & 0xFF), out.colour[3] = float(r[kRegMaterialAlpha] & 0xFF);
    }
    if (m_format.through) {
        // Through-mode positions skip every matrix, as well as lighting and fog; w of 1 leaves
        // them unchanged by a perspective divide.
        out.x = v.position[0], out.y = v.position[1], out.z = v.position[2], out.w = 1.0f;
        out.s = v.uv[0], out.t = v.uv[1];
        return out;
    }

    float model[3] = {v.position[0], v.position[1], v.position[2]};
    float normal[3] = {v.normal[0], v.normal[1], v.normal[2]};
    if (m_format.weight) {
        float skinned[3] = {}, skinnedNormal[3] = {};
        // Weights are used as they stand, not normalised to a sum of 1. Normals go in with w of 0
        // so that bone translations do not bend them.
        for (uint32_t i = 0; i < m_format.weightCount; ++i) {
            float p[3], n[3];
            Apply43(m_state.bones + 12 * i, model, 1.0f, p);
            Apply43(m_state.bones + 12 * i, normal, 0.0f, n);
            for (int c = 0; c < 3; ++c) skinned[c] += v.weights[i] * p[c], skinnedNormal[c] += v.weights[i] * n[c];
        }
        // From here on model and normal are the skinned ones, which projected texture mapping
        // below also takes as its source.
        std::memcpy(model, skinned, sizeof model);
        std::memcpy(normal, skinnedNormal, sizeof normal);
    }
    float world[3], worldNormal[3], view[3];
    Apply43(m_state.world, model, 1.0f, world);
    Apply43(m_state.world, normal, 0.0f, worldNormal);
    Apply43(m_state.view, world, 1.0f, view);
    const float* p = m_state.projection;
    // The 4x4 matrix is applied to a row vector, with the translation in elements 12 to 15. The
    // result is left undivided by w.
    out.x = view[0] * p[0] + view[1] * p[4] + view[2] * p[8] + p[12];
    out.y = view[0] * p[1] + view[1] * p[5] + view[2] * p[9] + p[13];
    out.z = view[0] * p[2] + view[1] * p[6] + view[2] * p[10] + p[14];
    out.w = view[0] * p[3] + view[1] * p[7] + view[2] * p[11] + p[15];

    // Overwrites the colour chosen above, including its alpha.
    if (m_lighting) Light(world, worldNormal, v.colour, hasColour, out.colour);
    if (m_fog) {
        // The view looks down -z; fog grows from the near to the far distance.
        const float distance = -view[2];
        // 1 means no fog and 0 full fog. With far 100 and slope 0.02, a distance of 75 gives 25 x
        // 0.02 = 0.5, and anything beyond 100 clamps to 0.
        out.fog = std::clamp((FloatRegister(r[kRegFogFar]) - distance) * FloatRegister(r[kRegFogSlope]), 0.0f, 1.0f);
    }

    float s = 0.0f, t = 0.0f;
    switch (r[kRegTextureMap] & 3) {
        case kMapProjection: {
            float source[3];
            switch ((r[kRegTextureMap] >> 8) & 3) {
                case kFromPosition: std::memcpy(source, model, sizeof source); break;
                case kFromUv: source[0] = v.uv[0], source[1] = v.uv[1], source[2] = 0.0f; break;
                case kFromUnitNormal: std::memcpy(source, normal, sizeof source), Normalise(source); break;
                default: std::memcpy(source, normal, sizeof source); break;
            }
            float projected[3];
            Apply43(m_state.texture, source, 1.0f, projected);
            // A zero divisor is replaced by 1 to keep the coordinates finite.
            const float q = projected[2] != 0.0f ? projected[2] : 1.0f;
            s = projected[0] / q, t = projected[1] / q;
            break;
        }
        case kMapShade: {
            // Coordinates from how squarely two lights face the normal, 0 to 1.
            float n[3] = {worldNormal[0], worldNormal[1], worldNormal[2]};
            Normalise(n);
            float along[2];
            for (int i = 0; i < 2; ++i) {
                // Two light numbers, 0 to 3, sit in bits 0-1 and 8-9. Their positions are used as
                // directions whatever the lights' type or enable bit.
                const uint32_t light = (r[kRegTextureShadeLights] >> (8 * i)) & 3;
                float d[3];
                for (int c = 0; c < 3; ++c) d[c] = FloatRegister(r[kRegLightPosition + 3 * light + c]);
                Normalise(d);
                // Maps the cosine from -1..1 to 0..1: facing the light gives 1, side-on 0.5 and
                // facing away 0.
                along[i] = (1.0f + Dot(n, d)) * 0.5f;
            }
            s = along[0], t = along[1];
            break;
        }
        default:
            // Scale and offset apply in this mode alone; map value 3 also lands here.
            s = v.uv[0] * FloatRegister(r[kRegTextureScaleU]) + FloatRegister(r[kRegTextureOffsetU]);
            t = v.uv[1] * FloatRegister(r[kRegTextureScaleV]) + FloatRegister(r[kRegTextureOffsetV]);
            break;
    }
    // Converts to texels, the unit through mode already uses: 0.5 on a texture 256 wide becomes
    // 128.
    out.s = s * m_textureWidth;
    out.t = t * m_textureHeight;
    return out;
}

}  // namespace GeRaster
