// The desktop window's buttons. Inside the desktop shell the address carries
// "window=1" next to the token; in an ordinary browser the buttons are hidden.
import { invoke } from "../api";

export function inDesktopWindow(): boolean {
  return new URLSearchParams(window.location.hash.slice(1)).get("window") === "1";
}

export async function readMaximised(): Promise<boolean> {
  try {
    return await invoke("WindowIsMaximised");
  } catch {
    return false;
  }
}

// A window operation whose failure changes nothing on the page.
export function windowAction(
  op: "WindowMinimise" | "WindowToggleMaximise" | "WindowClose" | "WindowStartDrag",
): void {
  invoke(op).catch(() => undefined);
}
