// The page's own arrow cursor in the theme's accent colour, with a stronger
// glow over clickable elements. Only on devices with a hovering pointer; touch
// devices keep the system cursor. Rebuilt on every theme change.
import { themeInfo, type ThemeId } from "./themes";

function arrowSvg(colour: string, glow: number): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<defs><filter id="g" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="${glow}"/></filter></defs>
<path d="M3 2v17l4.6-4.3 3 6.6 2.6-1.2-3-6.5H17Z" fill="${colour}" opacity="0.7" filter="url(#g)"/>
<path d="M3 2v17l4.6-4.3 3 6.6 2.6-1.2-3-6.5H17Z" fill="${colour}" stroke="#000" stroke-opacity="0.55" stroke-width="0.8"/>
</svg>`;
}

export function cursorValue(colour: string, glow: number): string {
  return `url("data:image/svg+xml,${encodeURIComponent(arrowSvg(colour, glow))}") 3 2, auto`;
}

function hasHoveringPointer(): boolean {
  return typeof matchMedia === "function" && matchMedia("(hover: hover) and (pointer: fine)").matches;
}

// Sets the cursor variables on the root element; returns nothing to clean up
// since the next theme simply overwrites them.
export function installCursor(id: ThemeId): void {
  if (!hasHoveringPointer()) return;
  const root = document.documentElement;
  const accent = themeInfo(id).accent;
  root.style.setProperty("--cursor-arrow", cursorValue(accent, 1));
  root.style.setProperty("--cursor-pointer", cursorValue(accent, 2.2));
  root.classList.add("custom-cursor");
}
