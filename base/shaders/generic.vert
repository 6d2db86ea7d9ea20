// generic.vert -- plain drawing (2D, effects, the unlit pass, debug views):
// texture coordinate set 0 for the colour texture, GL's matrices, the
// current colour.
varying vec2 TexCoord;

void main(void)
{
	TexCoord = gl_MultiTexCoord0.xy;
	gl_FrontColor = gl_Color;
	gl_Position = ftransform();
}
