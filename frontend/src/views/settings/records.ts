// Results the Mining view reads.

export interface DatabaseInfo {
  path: string;
  size: number;
  shareRows?: number;
  maxSizeMB?: number;
}

export interface UpdateInfo {
  available?: boolean;
  current?: string;
  latest?: string;
  notes?: string;
  releaseUrl?: string;
  selfApplies?: boolean;
  error?: string;
}
