// Where a tooltip goes: above its trigger, or below when there is not room for
// it plus an 8 px gap and a 4 px margin above; kept 6 px inside the window.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const tooltipGap = 8;
const topMargin = 4;
const sideMargin = 6;

export function placeTooltip(
  trigger: Box,
  tip: { width: number; height: number },
  windowWidth: number,
): { left: number; top: number; below: boolean } {
  const below = trigger.top < tip.height + tooltipGap + topMargin;
  const top = below ? trigger.top + trigger.height + tooltipGap : trigger.top - tooltipGap - tip.height;
  const centred = trigger.left + trigger.width / 2 - tip.width / 2;
  const maxLeft = windowWidth - sideMargin - tip.width;
  const left = Math.max(sideMargin, Math.min(centred, maxLeft));
  return { left, top, below };
}
