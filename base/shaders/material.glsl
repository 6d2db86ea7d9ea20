// material.glsl -- the lit passes of model batches, both stages in one file
// (VERTEX_SHADER or FRAGMENT_SHADER is defined in front of it).
//
// MODE_AMBIENT, drawn first: ambient light (USELIGHTMAP adds a lightmap),
// the sun from DiffuseDir (USEDIFFUSE, USESPECULAR) darkened by the cascaded
// sun shadow map (USESHADOWMAP), the glow texture (USEGLOW), fog mixed in
// (USEFOG).
// MODE_LIGHTSOURCE, added once per light: the light's ambient, diffuse and
// specular terms, faded out towards the light's radius and filtered by its
// cube map (USECUBEFILTER), darkened by fog (USEFOG).
// USESPLATMAP blends four layers of top and side textures by the splat map;
// USEOFFSETMAPPING shifts the texture coordinates by the normal map's alpha.
//
// Inputs: gl_Vertex in entity space; texture coordinate sets 0 the texture
// coordinates, 1, 2 and 3 the s-vector, t-vector and normal, 4 the lightmap
// coordinates; texture matrix 3 takes entity space to the light's space, in
// which the light's sphere has radius 1. EyePosition, LightPosition and
// DiffuseDir (towards the sun) are in entity space. Shadowmap_Matrix takes
// entity space to cascade 0 (x and y in -1..1 over Shadowmap_LODRanges.x,
// depth in z); cascade k lies in the atlas at that position times
// Shadowmap_Parameters[k].xy plus .zw, in texels; Texture_Shadowmap holds
// depth (compared here: it has no compare mode).
// The fog blend texture is looked up at distance x FogRangeRecip; its alpha
// says how much fog, its colour is the fog's.

#if defined(USEDIFFUSE) || defined(USESPECULAR)
#define USELIGHTING
#endif
#if defined(USESPECULAR) || defined(USEOFFSETMAPPING)
#define USEEYEVECTOR
#endif
#if defined(MODE_AMBIENT) && defined(USESHADOWMAP) && defined(USELIGHTING)
#define USESUNSHADOW
#endif
#if defined(MODE_AMBIENT) && defined(USELIGHTMAP)
#define USEBAKEDLIGHT
#endif

varying vec2 TexCoord;
#ifdef USEEYEVECTOR
varying vec3 EyeVectorTS;
#endif
#ifdef USELIGHTING
varying vec3 LightVectorTS;
#endif
#ifdef USESPLATMAP
varying float TopWeight;
#endif
#ifdef USEFOG
varying float FogDistance;
#endif
#ifdef USESUNSHADOW
varying vec3 ShadowCoord;
#endif
#ifdef USEBAKEDLIGHT
varying vec2 LightmapCoord;
#endif
#ifdef MODE_LIGHTSOURCE
varying vec3 LightSpacePosition;
#endif

#ifdef VERTEX_SHADER
#ifdef USEEYEVECTOR
uniform vec3 EyePosition;
#endif
#ifdef USELIGHTING
#ifdef MODE_AMBIENT
uniform vec3 DiffuseDir;
#else
uniform vec3 LightPosition;
#endif
#endif
#ifdef USESUNSHADOW
uniform mat4 Shadowmap_Matrix;
#endif

vec3 ToTangentSpace(vec3 v)
{
	return vec3(dot(v, gl_MultiTexCoord1.xyz), dot(v, gl_MultiTexCoord2.xyz), dot(v, gl_MultiTexCoord3.xyz));
}

void main(void)
{
	TexCoord = gl_MultiTexCoord0.xy;
#ifdef USEEYEVECTOR
	EyeVectorTS = ToTangentSpace(EyePosition - gl_Vertex.xyz);
#endif
#ifdef USELIGHTING
#ifdef MODE_AMBIENT
	LightVectorTS = ToTangentSpace(DiffuseDir);
#else
	LightVectorTS = ToTangentSpace(LightPosition - gl_Vertex.xyz);
#endif
#endif
#ifdef USESPLATMAP
	TopWeight = smoothstep(0.55, 0.8, abs(gl_MultiTexCoord3.z));
#endif
#ifdef USEFOG
	FogDistance = length((gl_ModelViewMatrix * gl_Vertex).xyz);
#endif
#ifdef USESUNSHADOW
	ShadowCoord = (Shadowmap_Matrix * gl_Vertex).xyz;
#endif
#ifdef USEBAKEDLIGHT
	LightmapCoord = gl_MultiTexCoord4.xy;
#endif
#ifdef MODE_LIGHTSOURCE
	LightSpacePosition = (gl_TextureMatrix[3] * gl_Vertex).xyz;
#endif
	gl_FrontColor = gl_Color;
	gl_Position = ftransform();
}
#endif

#ifdef FRAGMENT_SHADER
uniform vec3 AmbientColor;
#ifdef USELIGHTING
uniform vec3 DiffuseColor;
#endif
#ifdef USESPECULAR
uniform vec4 SpecularColorPower;
#endif
#if defined(MODE_AMBIENT) && defined(USEGLOW)
uniform vec3 GlowColor;
uniform sampler2D Texture_Glow;
#endif
#ifdef USEFOG
uniform float FogRangeRecip;
uniform sampler2D Texture_FogBlend;
#endif
#ifdef USEBAKEDLIGHT
uniform sampler2D Texture_LightMap;
#endif
#if defined(MODE_LIGHTSOURCE) && defined(USECUBEFILTER)
uniform samplerCube Texture_Cube;
#endif
#ifdef USESUNSHADOW
uniform vec4 Shadowmap_LODRanges;
uniform vec4 Shadowmap_Parameters[8];
uniform vec2 Shadowmap_TextureScale;
uniform mat4 Shadowmap_Matrix;
uniform sampler2D Texture_Shadowmap;
#endif

#ifdef USESPLATMAP
uniform float Splatmap_Scale;
uniform sampler2D Texture_Splatmap;
uniform sampler2D Texture_Splat_R_Top_Color;
uniform sampler2D Texture_Splat_R_Side_Color;
uniform sampler2D Texture_Splat_G_Top_Color;
uniform sampler2D Texture_Splat_G_Side_Color;
uniform sampler2D Texture_Splat_B_Top_Color;
uniform sampler2D Texture_Splat_B_Side_Color;
uniform sampler2D Texture_Splat_A_Top_Color;
uniform sampler2D Texture_Splat_A_Side_Color;
#ifdef USELIGHTING
uniform sampler2D Texture_Splat_R_Top_Normal;
uniform sampler2D Texture_Splat_R_Side_Normal;
uniform sampler2D Texture_Splat_G_Top_Normal;
uniform sampler2D Texture_Splat_G_Side_Normal;
uniform sampler2D Texture_Splat_B_Top_Normal;
uniform sampler2D Texture_Splat_B_Side_Normal;
uniform sampler2D Texture_Splat_A_Top_Normal;
uniform sampler2D Texture_Splat_A_Side_Normal;
#endif
#ifdef USESPECULAR
uniform sampler2D Texture_Splat_R_Top_Gloss;
uniform sampler2D Texture_Splat_R_Side_Gloss;
uniform sampler2D Texture_Splat_G_Top_Gloss;
uniform sampler2D Texture_Splat_G_Side_Gloss;
uniform sampler2D Texture_Splat_B_Top_Gloss;
uniform sampler2D Texture_Splat_B_Side_Gloss;
uniform sampler2D Texture_Splat_A_Top_Gloss;
uniform sampler2D Texture_Splat_A_Side_Gloss;
#endif
#else
uniform sampler2D Texture_Color;
#if defined(USELIGHTING) || defined(USEOFFSETMAPPING)
uniform sampler2D Texture_Normal;
#endif
#ifdef USESPECULAR
uniform sampler2D Texture_Gloss;
#endif
#ifdef USEOFFSETMAPPING
uniform float OffsetMapping_Scale;
uniform float OffsetMapping_Bias;
#endif
#endif

#ifdef USESPLATMAP
vec4 SplatLayer(vec4 top, vec4 side)
{
	return mix(side, top, TopWeight);
}
#endif

#ifdef USESUNSHADOW
// 1 where the sun reaches, 0 in shadow; 2 x 2 taps of the chosen cascade.
float SunLight(void)
{
	float extent = max(abs(ShadowCoord.x), abs(ShadowCoord.y)) * Shadowmap_LODRanges.x;
	vec4 cascade;
	if (extent < Shadowmap_LODRanges.x * 0.98)
		cascade = Shadowmap_Parameters[0];
	else if (extent < Shadowmap_LODRanges.y * 0.98)
		cascade = Shadowmap_Parameters[1];
	else if (extent < Shadowmap_LODRanges.z * 0.98)
		cascade = Shadowmap_Parameters[2];
	else if (extent < Shadowmap_LODRanges.w * 0.98)
		cascade = Shadowmap_Parameters[3];
	else
		return 1.0;
	vec2 texel = ShadowCoord.xy * cascade.xy + cascade.zw;
	// A texel and a half of the cascade as bias, turned into depth units.
	float depthScale = length(vec3(Shadowmap_Matrix[0][2], Shadowmap_Matrix[1][2], Shadowmap_Matrix[2][2]));
	float bias = 1.5 * Shadowmap_LODRanges.x / max(cascade.x, 1.0) * 0.5 * depthScale;
	float depth = ShadowCoord.z * 0.5 + 0.5 - bias;
	float lit = step(depth, texture2D(Texture_Shadowmap, (texel + vec2(-0.5, -0.5)) * Shadowmap_TextureScale).r);
	lit += step(depth, texture2D(Texture_Shadowmap, (texel + vec2(0.5, -0.5)) * Shadowmap_TextureScale).r);
	lit += step(depth, texture2D(Texture_Shadowmap, (texel + vec2(-0.5, 0.5)) * Shadowmap_TextureScale).r);
	lit += step(depth, texture2D(Texture_Shadowmap, (texel + vec2(0.5, 0.5)) * Shadowmap_TextureScale).r);
	return lit * 0.25;
}
#endif

void main(void)
{
	vec2 st = TexCoord;
	vec4 albedo;
#ifdef USELIGHTING
	vec3 normal;
#endif
#ifdef USESPECULAR
	float gloss;
#endif

#ifdef USESPLATMAP
	vec4 weights = texture2D(Texture_Splatmap, st);
	vec2 detail = st * Splatmap_Scale;
	albedo = weights.r * SplatLayer(texture2D(Texture_Splat_R_Top_Color, detail), texture2D(Texture_Splat_R_Side_Color, detail))
	       + weights.g * SplatLayer(texture2D(Texture_Splat_G_Top_Color, detail), texture2D(Texture_Splat_G_Side_Color, detail))
	       + weights.b * SplatLayer(texture2D(Texture_Splat_B_Top_Color, detail), texture2D(Texture_Splat_B_Side_Color, detail))
	       + weights.a * SplatLayer(texture2D(Texture_Splat_A_Top_Color, detail), texture2D(Texture_Splat_A_Side_Color, detail));
#ifdef USELIGHTING
	vec4 packedNormal = weights.r * SplatLayer(texture2D(Texture_Splat_R_Top_Normal, detail), texture2D(Texture_Splat_R_Side_Normal, detail))
	                  + weights.g * SplatLayer(texture2D(Texture_Splat_G_Top_Normal, detail), texture2D(Texture_Splat_G_Side_Normal, detail))
	                  + weights.b * SplatLayer(texture2D(Texture_Splat_B_Top_Normal, detail), texture2D(Texture_Splat_B_Side_Normal, detail))
	                  + weights.a * SplatLayer(texture2D(Texture_Splat_A_Top_Normal, detail), texture2D(Texture_Splat_A_Side_Normal, detail));
	normal = packedNormal.rgb * 2.0 - 1.0;
#endif
#ifdef USESPECULAR
	vec4 packedGloss = weights.r * SplatLayer(texture2D(Texture_Splat_R_Top_Gloss, detail), texture2D(Texture_Splat_R_Side_Gloss, detail))
	                 + weights.g * SplatLayer(texture2D(Texture_Splat_G_Top_Gloss, detail), texture2D(Texture_Splat_G_Side_Gloss, detail))
	                 + weights.b * SplatLayer(texture2D(Texture_Splat_B_Top_Gloss, detail), texture2D(Texture_Splat_B_Side_Gloss, detail))
	                 + weights.a * SplatLayer(texture2D(Texture_Splat_A_Top_Gloss, detail), texture2D(Texture_Splat_A_Side_Gloss, detail));
	gloss = packedGloss.g;
#endif
#else
#ifdef USEOFFSETMAPPING
	float height = texture2D(Texture_Normal, st).a;
	st += normalize(EyeVectorTS).xy * (height * OffsetMapping_Scale + OffsetMapping_Bias);
#endif
	albedo = texture2D(Texture_Color, st);
#ifdef USELIGHTING
	normal = texture2D(Texture_Normal, st).rgb * 2.0 - 1.0;
#endif
#ifdef USESPECULAR
	gloss = texture2D(Texture_Gloss, st).g;
#endif
#endif
	albedo *= gl_Color;

	vec3 light = AmbientColor;
#ifdef USEBAKEDLIGHT
	light += texture2D(Texture_LightMap, LightmapCoord).rgb;
#endif
	vec3 color;
#ifdef USELIGHTING
	normal = normalize(normal);
	vec3 toLight = normalize(LightVectorTS);
	float facing = max(dot(normal, toLight), 0.0);
#ifdef USESUNSHADOW
	float reached = SunLight();
#else
	float reached = 1.0;
#endif
	light += DiffuseColor * (facing * reached);
	color = albedo.rgb * light;
#ifdef USESPECULAR
	vec3 halfway = normalize(toLight + normalize(EyeVectorTS));
	float highlight = pow(max(dot(normal, halfway), 0.0001), SpecularColorPower.w);
	color += SpecularColorPower.rgb * (gloss * highlight * reached * step(0.0001, facing));
#endif
#else
	color = albedo.rgb * light;
#endif

#ifdef MODE_LIGHTSOURCE
	color *= max(1.0 - dot(LightSpacePosition, LightSpacePosition), 0.0);
#ifdef USECUBEFILTER
	color *= textureCube(Texture_Cube, LightSpacePosition).rgb;
#endif
#endif
#if defined(MODE_AMBIENT) && defined(USEGLOW)
	color += texture2D(Texture_Glow, st).rgb * GlowColor;
#endif

#ifdef USEFOG
	vec4 fog = texture2D(Texture_FogBlend, vec2(FogDistance * FogRangeRecip, 0.5));
#ifdef MODE_AMBIENT
	color = mix(color, fog.rgb, fog.a);
#else
	color *= 1.0 - fog.a;
#endif
#endif
	gl_FragColor = vec4(color, albedo.a);
}
#endif
