// zfill.vert -- depth only (depth fill, sun shadow maps, shadow volumes).
// ftransform keeps the depth identical to every other pass's.
void main(void)
{
	gl_FrontColor = gl_Color;
	gl_Position = ftransform();
}
