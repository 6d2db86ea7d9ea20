// transparent.vert -- see transparent.frag.
varying vec2 TexCoord;
#ifdef USEFOG
varying float FogDistance;
#endif

void main(void)
{
	TexCoord = gl_MultiTexCoord0.xy;
#ifdef USEFOG
	FogDistance = length((gl_ModelViewMatrix * gl_Vertex).xyz);
#endif
	gl_FrontColor = gl_Color;
	gl_Position = ftransform();
}
