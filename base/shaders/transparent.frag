// transparent.frag -- transparent surfaces shine by themselves: the colour
// texture times the current colour, written premultiplied by its alpha for
// the blend (GL_ONE, GL_ONE_MINUS_SRC_ALPHA). With USEFOG the fog blend
// texture, looked up at distance x FogRangeRecip, mixes in its colour by its
// alpha.
uniform sampler2D Texture_Color;
varying vec2 TexCoord;
#ifdef USEFOG
uniform sampler2D Texture_FogBlend;
uniform float FogRangeRecip;
varying float FogDistance;
#endif

void main(void)
{
	vec4 color = texture2D(Texture_Color, TexCoord) * gl_Color;
#ifdef USEFOG
	vec4 fog = texture2D(Texture_FogBlend, vec2(FogDistance * FogRangeRecip, 0.5));
	color.rgb = mix(color.rgb, fog.rgb, fog.a);
#endif
	gl_FragColor = vec4(color.rgb * color.a, color.a);
}
