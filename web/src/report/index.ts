export const saveReport = async (_result: import('../bridge/records').ScanResult, _format: 'json' | 'csv', _scope: import('../bridge/records').FileScope = 'photos'): Promise<string | null> => null;
