// The sky: replaces the frame's hour, keeps its other settings.
{
  hour: 12,
  exposure: 3.3,
}
