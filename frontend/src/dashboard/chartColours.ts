// The current theme's colours for a chart, read from the page's CSS variables.
export function chartColours() {
  const style = getComputedStyle(document.documentElement);
  const read = (name: string) => style.getPropertyValue(name).trim();
  return {
    accent: read("--accent"),
    accentRgb: read("--accent-rgb"),
    success: read("--success"),
    error: read("--error"),
    text: read("--text-secondary"),
    grid: read("--border"),
  };
}
