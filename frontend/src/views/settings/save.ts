// Read-modify-write of the configuration record, and error texts.
import { invoke, type Config, type ConfigChange } from "../../api";
import { fieldOfError } from "./fieldErrors";
import type { SettingsForm } from "./form";

export type FieldErrors = Partial<Record<keyof SettingsForm, string>>;

export function messageOf(fault: unknown): string {
  return fault instanceof Error ? fault.message : String(fault);
}

// Fetches the current record, lets `change` overwrite its keys, sends it back.
export async function saveConfig(change: (config: Config) => ConfigChange): Promise<void> {
  const current = await invoke("GetConfig");
  await invoke("UpdateConfig", change(current));
}

// The refusal placed on its field, when the message names one.
export function errorsFor(fault: unknown): FieldErrors {
  const message = messageOf(fault);
  const field = fieldOfError(message);
  return field ? { [field]: message } : {};
}
