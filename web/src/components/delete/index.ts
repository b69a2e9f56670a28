export { DeleteDialog, type DeleteDialogProps } from './DeleteDialog';
export { DeleteNoticeBar, deleteNoticeLines, reasonText, type DeleteNoticeBarProps, type NoticeLine } from './DeleteNoticeBar';
export { errorText, ownReasonKeys, rejectedDeleteNotice } from './notice';
export { useDeleteDialog, type DeleteDialogState, type DeleteSource } from './useDeleteDialog';
