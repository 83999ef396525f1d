// Distance fog; "color" stays as the frame gives it.
{
  density: 0.00015,
}
