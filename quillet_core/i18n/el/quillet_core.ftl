# Core
core_similarity_original = Πρωτότυπο
core_similarity_very_high = Πολύ υψηλή
core_similarity_high = Υψηλή
core_similarity_medium = Μέτρια
core_similarity_small = Χαμηλή
core_similarity_very_small = Πολύ χαμηλή
core_similarity_minimal = Ελάχιστη

core_cannot_open_dir = Δεν είναι δυνατό το άνοιγμα του φακέλου {$dir}, αιτία: {$reason}
core_cannot_read_entry_dir = Δεν είναι δυνατή η ανάγνωση καταχώρισης στον φάκελο {$dir}, αιτία: {$reason}
core_cannot_read_metadata_dir = Δεν είναι δυνατή η ανάγνωση μεταδεδομένων στον φάκελο {$dir}, αιτία: {$reason}
core_cannot_read_metadata_file = Δεν είναι δυνατή η ανάγνωση μεταδεδομένων του αρχείου {$file}, αιτία: {$reason}
core_file_modified_before_epoch = Το αρχείο {$name} φαίνεται να τροποποιήθηκε πριν από την εποχή Unix
core_folder_modified_before_epoch = Ο φάκελος {$name} φαίνεται να τροποποιήθηκε πριν από την εποχή Unix
core_file_no_modification_date = Δεν είναι δυνατή η λήψη της ημερομηνίας τροποποίησης του αρχείου {$name}, αιτία: {$reason}
core_folder_no_modification_date = Δεν είναι δυνατή η λήψη της ημερομηνίας τροποποίησης του φακέλου {$name}, αιτία: {$reason}
core_unknown_directory_entry = Άγνωστος τύπος καταχώρισης φακέλου «{ $path }»
core_invalid_symlink_infinite_recursion = Ατέρμονη αναδρομή
core_invalid_symlink_non_existent_destination = Το αρχείο προορισμού δεν υπάρχει

core_cannot_start_scan_no_included_paths = Η σάρωση δεν μπορεί να ξεκινήσει, επειδή δεν υπάρχουν συμπεριλαμβανόμενες διαδρομές
core_skip_exist_check_all_included_paths_nonexistent = Η σάρωση δεν μπορεί να ξεκινήσει, επειδή καμία συμπεριλαμβανόμενη διαδρομή δεν υπάρχει
core_missing_no_chosen_included_path = Δεν επιλέχθηκε έγκυρη συμπεριλαμβανόμενη διαδρομή (οι εξαιρούμενες διαδρομές ίσως απέκλεισαν όλες τις συμπεριλαμβανόμενες)
core_reference_included_paths_same = Η σάρωση δεν μπορεί να ξεκινήσει: όλες οι έγκυρες συμπεριλαμβανόμενες διαδρομές είναι και διαδρομές αναφοράς· ελέγξτε ή απενεργοποιήστε τις διαδρομές αναφοράς
core_path_must_exists = Η διαδρομή πρέπει να υπάρχει, παραλείπεται η { $path }
core_must_be_directory_or_file = Η διαδρομή πρέπει να δείχνει έγκυρο φάκελο ή αρχείο, παραλείπεται η { $path }
core_needs_allowed_extensions_limited_by_tool = Η σάρωση δεν μπορεί να ξεκινήσει: εξαιρέθηκαν όλες οι επεκτάσεις αυτού του εργαλείου ({ $extensions })
core_needs_allowed_extensions = Η σάρωση δεν μπορεί να ξεκινήσει, επειδή δεν απέμεινε καμία επιτρεπόμενη επέκταση
core_excluded_paths_pointless_slash = Η εξαίρεση του / δεν έχει νόημα, επειδή δεν θα σαρωθεί κανένα αρχείο
core_paths_unable_to_get_device_id = Δεν είναι δυνατή η λήψη του αναγνωριστικού συσκευής του φακέλου { $path }
core_folder_does_not_exist = Ο φάκελος «{ $path }» δεν υπάρχει
core_path_not_directory = Η διαδρομή «{ $path }» δεν είναι φάκελος
core_test_error_for_folder = Δοκιμαστικό σφάλμα για τον φάκελο «{ $path }»
core_invalid_extension_contains_space = Η επέκταση «{ $extension }» περιέχει κενό και παραλείπεται
core_invalid_extension_contains_dot = Η επέκταση «{ $extension }» περιέχει τελεία και παραλείπεται
core_needs_to_set_at_least_one_broken_option = Επιλέξτε τουλάχιστον έναν τύπο κατεστραμμένων αρχείων για έλεγχο
core_needs_to_set_at_least_one_bad_name_option = Επιλέξτε τουλάχιστον έναν κανόνα λανθασμένων ονομάτων για έλεγχο
core_no_similarity_method_selected = Επιλέξτε τουλάχιστον μία μέθοδο ομοιότητας

core_cannot_create_or_open_cache_file = Δεν είναι δυνατή η δημιουργία ή το άνοιγμα του αρχείου προσωρινής μνήμης «{ $file }», αιτία: { $reason }
core_failed_to_load_data_from_cache = Αποτυχία φόρτωσης δεδομένων από το αρχείο προσωρινής μνήμης { $file }, αιτία: { $reason }
core_failed_to_load_data_from_json_cache = Αποτυχία φόρτωσης δεδομένων από το αρχείο προσωρινής μνήμης JSON { $file }, αιτία: { $reason }
core_failed_to_write_data_to_cache = Δεν είναι δυνατή η εγγραφή δεδομένων στο αρχείο προσωρινής μνήμης «{ $file }», αιτία: { $reason }
core_properly_saved_cache_entries = Αποθηκεύτηκαν σωστά στο αρχείο { $count } καταχωρίσεις προσωρινής μνήμης.
core_cannot_create_config_folder = Δεν είναι δυνατή η δημιουργία του φακέλου ρυθμίσεων «{ $folder }», αιτία: { $reason }
core_cannot_create_cache_folder = Δεν είναι δυνατή η δημιουργία του φακέλου προσωρινής μνήμης «{ $folder }», αιτία: { $reason }
core_cannot_set_config_cache_path = Δεν είναι δυνατός ο ορισμός διαδρομής ρυθμίσεων και προσωρινής μνήμης – δεν θα χρησιμοποιηθούν.

core_error_removing = Σφάλμα κατά την αφαίρεση του «{ $file }»: { $error }
core_error_moving_to_trash = Σφάλμα κατά τη μετακίνηση του «{ $file }» στον κάδο: { $error }
core_not_directory_remove = Απόπειρα αφαίρεσης του φακέλου «{ $path }», που δεν είναι φάκελος
core_cannot_read_directory = Δεν είναι δυνατή η ανάγνωση του φακέλου «{ $path }»
core_cannot_read_entry_from_directory = Δεν είναι δυνατή η ανάγνωση καταχώρισης από τον φάκελο «{ $path }»
core_folder_contains_file_inside = Ο φάκελος «{ $folder }» περιέχει το αρχείο «{ $entry }»

core_messages_limit_reached_characters = Τα μηνύματα ξεπέρασαν το όριο των { $limit } χαρακτήρων, το υπόλοιπο αποκόπηκε
core_messages_limit_reached_lines = Τα μηνύματα ξεπέρασαν το όριο των { $limit } γραμμών, το υπόλοιπο αποκόπηκε

core_unable_check_hash_of_file = Δεν είναι δυνατός ο έλεγχος του hash του αρχείου «{ $file }», αιτία: { $reason }
core_error_checking_hash_of_file = Σφάλμα κατά τον έλεγχο του hash του αρχείου «{ $file }», αιτία: { $reason }
core_error_comparing_fingerprints = Σφάλμα κατά τη σύγκριση αποτυπωμάτων, αιτία: { $reason }
core_unknown_exif_tag_group = Άγνωστη ομάδα ετικετών EXIF «{ $group }»
core_image_zero_dimensions = Η εικόνα έχει μηδενικό πλάτος ή ύψος «{ $path }»
core_image_open_failed = Δεν είναι δυνατό το άνοιγμα του αρχείου εικόνας «{ $path }»: { $reason }
core_image_too_large = Η εικόνα είναι πολύ μεγάλη ({ $width }x{ $height }) – περισσότερα από τα υποστηριζόμενα { $max } εικονοστοιχεία

core_failed_to_spawn_command = Αποτυχία εκκίνησης της εντολής «{ $command }», αιτία: { $reason }
core_failed_to_check_process_status = Αποτυχία ελέγχου της κατάστασης της εντολής «{ $command }», αιτία: { $reason }
core_failed_to_wait_for_process = Αποτυχία αναμονής της εντολής «{ $command }», αιτία: { $reason }

core_video_file_does_not_exist = Το αρχείο βίντεο «{ $path }» δεν υπάρχει
core_failed_to_read_video_properties = Αποτυχία ανάγνωσης των ιδιοτήτων του βίντεο «{ $file }», αιτία: { $reason }
core_failed_to_get_video_metadata = Αποτυχία λήψης των μεταδεδομένων του βίντεο «{ $file }», αιτία: { $reason }
core_failed_to_get_video_codec = Αποτυχία λήψης του κωδικοποιητή του βίντεο «{ $file }»
core_failed_to_get_video_duration = Αποτυχία λήψης της διάρκειας του βίντεο «{ $file }»
core_failed_to_get_video_dimensions = Αποτυχία λήψης των διαστάσεων του βίντεο «{ $file }»
core_video_width_exceeds_limit = Το βίντεο «{ $file }» έχει πλάτος { $width } εικονοστοιχεία, πάνω από το όριο των { $limit }
core_video_height_exceeds_limit = Το βίντεο «{ $file }» έχει ύψος { $height } εικονοστοιχεία, πάνω από το όριο των { $limit }
core_unknown_codec = Άγνωστος κωδικοποιητής «{ $codec }»
core_invalid_video_optimizer_mode = Μη έγκυρη λειτουργία βελτιστοποίησης βίντεο «{ $mode }»
core_failed_to_process_video = Αποτυχία επεξεργασίας του βίντεο «{ $file }», αιτία: { $reason }
core_failed_to_optimize_video = Αποτυχία βελτιστοποίησης του βίντεο «{ $file }», αιτία: { $reason }
core_optimized_file_larger = Το βελτιστοποιημένο αρχείο «{ $file }» ({ $new_size } byte) είναι μεγαλύτερο από το πρωτότυπο ({ $original_size } byte), το πρωτότυπο διατηρείται
core_failed_to_get_metadata_of_optimized_file = Αποτυχία λήψης των μεταδεδομένων του βελτιστοποιημένου αρχείου «{ $file }», αιτία: { $reason }
core_failed_to_replace_with_optimized = Αποτυχία αντικατάστασης του «{ $file }» με τη βελτιστοποιημένη έκδοση, αιτία: { $reason }
core_invalid_crop_rectangle = Μη έγκυρο ορθογώνιο περικοπής: αριστερά { $left }, πάνω { $top }, δεξιά { $right }, κάτω { $bottom }
core_failed_to_crop_video = Αποτυχία περικοπής του βίντεο «{ $file }», αιτία: { $reason }
core_failed_to_crop_video_file = Αποτυχία εγγραφής του περικομμένου αρχείου βίντεο «{ $file }», αιτία: { $reason }
core_cropped_video_not_created = Το περικομμένο αρχείο βίντεο «{ $file }» δεν δημιουργήθηκε
core_video_processing_stopped_by_user = Η επεξεργασία βίντεο διακόπηκε από τον χρήστη

core_failed_to_load_image_frame = Αποτυχία φόρτωσης της εικόνας καρέ «{ $file }», αιτία: { $reason }
core_failed_to_extract_frame = Αποτυχία εξαγωγής καρέ από το βίντεο «{ $file }», αιτία: { $reason }
core_failed_to_extract_frame_at_seek_time = Αποτυχία εξαγωγής του καρέ του βίντεο «{ $file }» στα { $time } δευτερόλεπτα, αιτία: { $reason }
core_failed_get_frame_at_timestamp = Αποτυχία λήψης του καρέ του βίντεο «{ $file }» στα { $timestamp } δευτερόλεπτα, αιτία: { $reason }
core_failed_get_frame_from_file = Αποτυχία λήψης καρέ από το αρχείο «{ $file }», αιτία: { $reason }
core_frame_dimensions_mismatch = Ένα καρέ του βίντεο «{ $file }» έχει διαστάσεις { $actual_width }x{ $actual_height } αντί για { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Αποτυχία αποθήκευσης της μικρογραφίας «{ $file }», αιτία: { $reason }
core_failed_to_generate_thumbnail = Αποτυχία δημιουργίας μικρογραφίας για το «{ $file }», αιτία: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Αποτυχία δημιουργίας μικρογραφίας για το «{ $file }», τα καρέ έχουν διαφορετικές διαστάσεις
core_thumbnail_generation_stopped_by_user = Η δημιουργία μικρογραφιών διακόπηκε από τον χρήστη

core_ffmpeg_not_found = Δεν βρέθηκε λειτουργική εγκατάσταση του FFmpeg
core_ffmpeg_not_found_windows = Βεβαιωθείτε ότι τα ffmpeg.exe και ffprobe.exe βρίσκονται στο PATH ή στον φάκελο του προγράμματος
core_failed_to_execute_ffmpeg = Αποτυχία εκτέλεσης του FFmpeg για το «{ $file }», αιτία: { $reason }
core_ffmpeg_failed_with_status = Το FFmpeg απέτυχε για το «{ $file }» με κατάσταση { $status }
