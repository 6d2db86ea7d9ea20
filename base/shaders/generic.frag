// generic.frag -- the colour texture times the current colour.
uniform sampler2D Texture_Color;
varying vec2 TexCoord;

void main(void)
{
	gl_FragColor = texture2D(Texture_Color, TexCoord) * gl_Color;
}
