// The form as the user left it: kept across page switches so that unsaved
// edits are still there when the Mining page is opened again.
import { writable } from "svelte/store";
import type { SettingsForm } from "./form";

export interface Draft {
  form: SettingsForm;
  dirty: boolean;
}

export const settingsDraft = writable<Draft | null>(null);
